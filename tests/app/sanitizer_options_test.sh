#!/bin/sh
# Each argument NAME=VALUE is in this test's environment as given: the sanitizers' options reach
# every test of a sanitizer build, however ctest was started (cmake/sanitizer-options.cmake).
status=0
for option in "$@"; do
  name=${option%%=*}
  want=${option#*=}
  got=$(printenv "$name") || got="(not set)"
  if [ "$got" != "$want" ]; then
    echo "$name is '$got', not '$want'"
    status=1
  fi
done
exit $status
