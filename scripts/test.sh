#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: once as a normal warning-free
# build, once under AddressSanitizer + UndefinedBehaviorSanitizer, once under ThreadSanitizer,
# and the Windows program cross-built with mingw-w64 and tested under Wine.
# Usage: scripts/test.sh [ctest arguments, e.g. -R Xmodem]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
run() {  # configure preset (CMakePresets.json), building into build/<preset>
  local dir="build/$1"
  echo "=== build $dir"
  cmake --preset "$1" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== test $dir"
  (cd "$dir" && ctest -j "$jobs" --output-on-failure --timeout 900 "${ctest_args[@]}")
}

ctest_args=("$@")
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1
run release
run asan
run tsan

# What comes from outside, fuzzed with clang's libFuzzer a minute per target (about 5 minutes,
# plus the build; scripts/fuzz.sh --seconds N for longer).
scripts/fuzz.sh --seconds 60

# The Windows program, cross-built and tested under Wine.
scripts/test-windows.sh "${ctest_args[@]}"
