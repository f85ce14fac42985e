#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test, in these configurations:
#   release   the normal warning-free build: every test, the random-fault campaign and the packages
#   asan      AddressSanitizer + UndefinedBehaviorSanitizer, compiled by clang (which warns of some
#             mistakes GCC lets pass), with the fuzz targets: their corpora replayed as tests, then
#             a short fuzz of each
#   tsan      ThreadSanitizer, compiled by clang
#   windows   the Windows program cross-built with mingw-w64, tested under Wine
#   arm64, armhf  Linux on ARM, cross-built and tested under qemu-user
#   repro     the amd64 packages and the 64-bit Windows ones built a second time elsewhere and
#             compared byte for byte (scripts/repro-check.sh)
# Every install comes first, then two lanes run side by side: the builds, one after another at a
# low priority, and the tests of each configuration as soon as its build is done. The tests mostly
# wait on pseudo-terminals, so a build beside them costs them little. Nothing is installed while a
# build runs: an install can upgrade what a build compiles against (a new architecture brings the
# archive's C library with it), and a build made half against the old headers and half against the
# new ones is not the build its tests and the reproducibility check speak for. A build during which
# dpkg changed any package (its log says when) fails, naming the package.
# Every configuration runs even when an earlier one fails. Each step's output goes to
# build/logs/<configuration>-<step>.log; a failed step's last lines are shown. At the end a table
# gives each configuration's times and result, and the command fails if any configuration failed.
# Usage: scripts/test.sh [ctest arguments, e.g. -R Xmodem]
set -uo pipefail
cd "$(dirname "$0")/.."

ctest_args=("$@")
jobs=$(nproc)
logs=build/logs
rm -rf "$logs"
mkdir -p "$logs"
started=$(date +%s)

# step CONFIG KIND COMMAND...: runs COMMAND with its output in the step's log; records its result
# (passed/failed) and its time in $logs/CONFIG.KIND, which the other lanes wait for.
step() {
  local config=$1 kind=$2 start rc
  shift 2
  start=$(date +%s)
  echo "=== $config: $kind ($(elapsed))"
  "$@" >"$logs/$config-$kind.log" 2>&1
  rc=$?
  local result=passed
  [ $rc -eq 0 ] || result=failed
  echo "$result $(( $(date +%s) - start ))" >"$logs/$config.$kind.tmp"
  mv "$logs/$config.$kind.tmp" "$logs/$config.$kind"
  if [ $rc -ne 0 ]; then
    echo "*** $config: $kind FAILED (exit $rc); the end of $logs/$config-$kind.log:"
    tail -n 60 "$logs/$config-$kind.log"
  else
    echo "=== $config: $kind passed ($(fmt "$(cut -d' ' -f2 "$logs/$config.$kind")"))"
  fi
  return $rc
}
# skip CONFIG KIND WHY: records a step that could not run.
skip() {
  echo "not-run 0" >"$logs/$1.$2"
  echo "*** $1: $2 NOT RUN: $3"
}
# finished CONFIG KIND: waits for the step's record.
finished() {
  while [ ! -f "$logs/$1.$2" ]; do sleep 2; done
}
# passed CONFIG KIND: waits for the step's record, then says whether it passed.
passed() {
  finished "$1" "$2"
  [ "$(cut -d' ' -f1 "$logs/$1.$2")" = passed ]
}
fmt() { printf '%d:%02d' $(($1 / 60)) $(($1 % 60)); }
elapsed() { fmt $(( $(date +%s) - started )); }

# The installs, one after another (apt takes one installer at a time): the native tools, which
# every configuration needs, then what only the Windows and the ARM configurations need.
if ! step native install scripts/deps.sh; then
  echo "*** The tools could not be installed; nothing was built or tested." >&2
  exit 1
fi
step windows install scripts/test-windows.sh --step deps
step arm install scripts/test-arm.sh --step deps
# Both ARM configurations come from the one install.
cp "$logs/arm.install" "$logs/arm64.install"
cp "$logs/arm.install" "$logs/armhf.install"

# Lane 1: the builds, one after another, at a low priority so that the tests running beside them
# keep their timing.
(
  for config in release asan tsan; do
    step $config build scripts/unchanged-build.sh $config nice -n 15 sh -c 'cmake --preset "$0" && cmake --build --preset "$0" -j "$1"' $config "$jobs"
  done
  if passed windows install; then
    step windows build scripts/unchanged-build.sh windows nice -n 15 scripts/test-windows.sh --step build
  else
    skip windows build "its tools could not be installed"
  fi
  for arch in arm64 armhf; do
    if passed $arch install; then
      step $arch build scripts/unchanged-build.sh $arch nice -n 15 scripts/test-arm.sh --step build --arch $arch
    else
      skip $arch build "its tools could not be installed"
    fi
  done
  # Reproducible: the amd64 Debian packages and the 64-bit Windows installer and ZIP, made again
  # from a copy of the tree in another folder, later and under another umask, are the same bytes
  # as those packed from the builds above (scripts/repro-check.sh; by hand it checks every
  # platform). Only when the whole suite was asked for.
  # It packs in those build folders: after their tests, which pack there too.
  if [ ${#ctest_args[@]} -eq 0 ]; then
    finished release test
    finished windows test
    if passed release build && passed windows build; then
      step repro build scripts/unchanged-build.sh repro nice -n 15 scripts/repro-check.sh --platforms amd64,win64 --reuse
    else
      skip repro build "the release or the Windows build failed"
    fi
  fi
) &
builds=$!

# Lane 2 (this one): each configuration's tests once its build is done. Most tests wait on the
# line rather than compute: twice as many as there are processors keep them busy. The test
# presets hold the time-outs, the output on failure, the sanitizers' settings and what each
# configuration leaves to another.
configs=(release asan tsan windows arm64 armhf)
for config in "${configs[@]}"; do
  if ! passed $config build; then
    skip $config test "its build failed"
    continue
  fi
  case $config in
    windows) step $config test scripts/test-windows.sh --step test "${ctest_args[@]}" ;;
    arm64|armhf) step $config test scripts/test-arm.sh --step test --arch $config "${ctest_args[@]}" ;;
    *) step $config test ctest --preset $config -j $((2 * jobs)) "${ctest_args[@]}" ;;
  esac
  # What comes from outside, fuzzed a little with clang's libFuzzer (scripts/fuzz.sh --seconds N
  # for longer): only when the whole suite was asked for.
  if [ $config = asan ] && [ ${#ctest_args[@]} -eq 0 ]; then
    step fuzz test scripts/fuzz.sh --seconds 20
  fi
done
wait $builds

# The Windows steps warn of what they could not do (the 32-bit program on a kernel that runs no
# 32-bit code): that warning belongs at the end too.
grep -h '^\*\*\*' "$logs"/windows-*.log 2>/dev/null

echo
echo "configuration  install  build   test    result   (logs in $logs/)"
status=0
for config in native "${configs[@]}" fuzz repro; do
  result=passed
  cells=()
  for kind in install build test; do
    if [ -f "$logs/$config.$kind" ]; then
      read -r r t <"$logs/$config.$kind"
      cells+=("$(fmt "$t")")
      [ "$r" = passed ] || result=FAILED
    else
      cells+=("-")
    fi
  done
  case $config in
    native|fuzz|repro) ;;
    *) [ -f "$logs/$config.test" ] || result=FAILED ;;
  esac
  [ $result = passed ] || status=1
  printf '%-14s %-8s %-7s %-7s %s\n' "$config" "${cells[@]}" "$result"
done
echo "total $(elapsed)"
exit $status
