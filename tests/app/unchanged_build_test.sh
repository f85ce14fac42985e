#!/usr/bin/env bash
# The test command's guard against installs during a build: scripts/dpkg-changes.sh picks out of
# dpkg's log what changed in a time window, and scripts/unchanged-build.sh fails a build during
# which dpkg changed anything, naming the package, even when the build itself succeeded.
# Usage: unchanged_build_test.sh SOURCE_DIR
set -uo pipefail
source_dir=$(realpath "${1:?usage: unchanged_build_test.sh SOURCE_DIR}")
changes=$source_dir/scripts/dpkg-changes.sh
guard=$source_dir/scripts/unchanged-build.sh
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }

# A fresh machine's log: the C library upgraded by the Windows lane's i386 install, a minute into
# a build; the rotated log holds an older install.
cat >"$tmp/dpkg.log.1" <<'LOG'
2026-12-16 08:00:00 install cmake:amd64 <none> 3.25.1-1
2026-12-16 08:00:01 status installed cmake:amd64 3.25.1-1
LOG
cat >"$tmp/dpkg.log" <<'LOG'
2026-12-17 19:41:00 startup packages configure
2026-12-17 19:41:59 configure wine64:amd64 8.0~repack-4 <none>
2026-12-17 19:42:05 upgrade libc6:amd64 2.36-9+deb12u14 2.36-9+deb12u15
2026-12-17 19:42:05 status half-configured libc6:amd64 2.36-9+deb12u15
2026-12-17 19:42:06 upgrade libc6-dev:amd64 2.36-9+deb12u14 2.36-9+deb12u15
2026-12-17 19:42:09 install libc6:i386 <none> 2.36-9+deb12u15
2026-12-17 19:42:09 trigproc libc-bin:amd64 2.36-9+deb12u15 <none>
2026-12-17 19:50:00 remove nsis:amd64 3.08-3 <none>
LOG
logs=("$tmp/dpkg.log.1" "$tmp/dpkg.log")

# FROM|TO|the packages printed, in order (blank: none)
while IFS='|' read -r from to expected; do
  got=$("$changes" "$from" "$to" "${logs[@]}" | awk '{print $3 ":" $4}' | tr '\n' ' ' | sed 's/ $//')
  if [ "$got" = "$expected" ]; then
    echo "ok   $from .. $to: ${expected:-nothing}"
  else
    fail "$from .. $to: expected '${expected}', got '$got'"
  fi
done <<'TABLE'
2026-12-17 19:41:00|2026-12-17 19:48:00|upgrade:libc6:amd64 upgrade:libc6-dev:amd64 install:libc6:i386
2026-12-17 19:42:05|2026-12-17 19:42:05|upgrade:libc6:amd64
2026-12-17 19:42:06|2026-12-17 19:42:08|upgrade:libc6-dev:amd64
2026-12-17 19:42:10|2026-12-17 19:49:59|
2026-12-17 19:45:00|2026-12-17 20:00:00|remove:nsis:amd64
2026-12-16 07:00:00|2026-12-16 09:00:00|install:cmake:amd64
2026-12-18 00:00:00|2026-12-18 01:00:00|
TABLE

# A log that is not there is no change.
got=$("$changes" "2026-01-01 00:00:00" "2027-01-01 00:00:00" "$tmp/no-such.log")
[ -z "$got" ] && echo "ok   a missing log: nothing" || fail "a missing log printed: $got"

# The guard: a build that succeeds while dpkg upgrades a package fails, and says which package
# and which build; the same build without it passes; a failing build stays failed.
export DPKG_LOGS="$tmp/live.log"
: >"$tmp/live.log"
out=$("$guard" release sh -c 'echo "$(date "+%Y-%m-%d %H:%M:%S") upgrade libc6-dev:amd64 2.36-9+deb12u14 2.36-9+deb12u15" >>"$1"' sh "$tmp/live.log")
status=$?
if [ $status -ne 0 ] && grep -q 'while the release build ran' <<<"$out" && grep -q 'libc6-dev:amd64 2.36-9+deb12u14 2.36-9+deb12u15' <<<"$out"; then
  echo "ok   an upgrade during a build fails it and names the package"
else
  fail "an upgrade during a build: status $status, output: $out"
fi
echo "2026-01-01 00:00:00 upgrade old:amd64 1 2" >"$tmp/live.log"
out=$("$guard" asan true)
status=$?
[ $status -eq 0 ] && [ -z "$out" ] && echo "ok   a change before the build does not count" || fail "a change before the build: status $status, output: $out"
out=$("$guard" tsan false)
status=$?
[ $status -eq 1 ] && echo "ok   a failing build still fails" || fail "a failing build: status $status, output: $out"
out=$("$guard" tsan sh -c 'exit 3')
[ $? -eq 3 ] && echo "ok   its exit status is kept" || fail "a build's exit status 3 was not kept"

[ $failures -eq 0 ]
