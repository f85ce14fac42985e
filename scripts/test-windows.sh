#!/usr/bin/env bash
# The Windows program: installs what is missing (mingw-w64, Wine, NSIS, Xvfb), cross-builds the
# 64-bit and the 32-bit programs, and runs the Windows tests under Wine: the engine's tests against
# the simulated device through Wine's COM1 and the resource checks for both programs; the dialog
# end to end and the installer for the 64-bit one. The tests make the installers and the ZIPs
# (build/<preset>/tarnwick-<version>-win64.exe, ...). The simulated device is a Linux program; it
# is built natively first.
#
# Usage: scripts/test-windows.sh [--step deps|build|test]... [--arch win64|win32] [--no-tests] [--]
#                               [ctest arguments, e.g. -R resource]
#   --step      only this step (repeat it for several; they run in the order deps, build, test).
#               Without it, all three. The steps can run apart, in separate invocations: deps
#               before build, build before test.
#   --arch      only that program; win32 is then built even where this machine cannot run it
#               (built, not tested: for a release, scripts/release.sh)
#   --no-tests  build the programs without their tests and without the simulated device, in build
#               folders only packed, never tested (a second build for scripts/repro-check.sh)
# Build folders: build/{win-sim,win64,win32}, as the presets of CMakePresets.json name them.
# The 32-bit program is neither built nor tested on a machine that cannot run 32-bit x86 code (a
# kernel without IA-32 emulation, where Wine's 32-bit loader fails): a warning at the end says so.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=()
only=""
configure_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --arch)
      case "${2:-}" in
        win64|win32) only=$2; shift 2 ;;
        *) echo "usage: $0 [--step deps|build|test]... [--arch win64|win32] [--no-tests] [--] [ctest arguments]" >&2; exit 2 ;;
      esac ;;
    --no-tests) configure_args+=(-DTARNWICK_BUILD_TESTS=OFF); shift ;;
    --step)
      case "${2:-}" in
        deps|build|test) steps+=("$2"); shift 2 ;;
        *) echo "usage: $0 [--step deps|build|test]... [--arch win64|win32] [--no-tests] [--] [ctest arguments]" >&2; exit 2 ;;
      esac ;;
    --) shift; break ;;
    *) break ;;
  esac
done
[ ${#steps[@]} -gt 0 ] || steps=(deps build test)
wants() { [[ " ${steps[*]} " == *" $1 "* ]]; }

# Whether this machine runs 32-bit x86 programs: a tiny static i386 program (its whole code is
# "exit 42") is tried. Written under build/, which is ours and not mounted noexec as /tmp may be.
runs_32bit() {
  local probe
  mkdir -p build
  probe=$(mktemp build/.i386-probe.XXXXXX)
  printf '\177ELF\1\1\1\0\0\0\0\0\0\0\0\0\2\0\3\0\1\0\0\0\124\200\4\10\64\0\0\0\0\0\0\0\0\0\0\0\64\0\40\0\1\0\0\0\0\0\0\0\1\0\0\0\0\0\0\0\0\200\4\10\0\200\4\10\140\0\0\0\140\0\0\0\5\0\0\0\0\20\0\0\270\1\0\0\0\273\52\0\0\0\315\200' >"$probe"
  chmod +x "$probe"
  local rc=0
  "./$probe" 2>/dev/null || rc=$?
  rm -f "$probe"
  [ "$rc" -eq 42 ]
}
runs_win32=0
if runs_32bit; then
  runs_win32=1
fi
if [ -n "$only" ]; then
  presets=("$only")
elif [ $runs_win32 = 1 ]; then
  presets=(win64 win32)
else
  presets=(win64)
fi

status=0
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

if wants deps; then
  packages=(googletest g++-mingw-w64-x86-64 wine wine64 fonts-wine fonts-dejavu-core nsis)
  # Wine's 32-bit half is an i386 package: deps.sh adds the architecture when it installs it.
  if [[ " ${presets[*]} " == *" win32 "* ]]; then
    packages+=(g++-mingw-w64-i686 wine32:i386)
  fi
  scripts/deps.sh "${packages[@]}"
fi

if wants build; then
  build() {  # preset (CMakePresets.json): configure and build in build/<preset>
    cmake --preset "$1" "${configure_args[@]}" >/dev/null
    cmake --build --preset "$1" -j "$jobs"
  }
  # The simulated device is for the tests alone.
  if [ ${#configure_args[@]} -eq 0 ]; then
    echo "=== build build/win-sim (the simulated device, for Linux)"
    build win-sim
  fi
  for preset in "${presets[@]}"; do
    echo "=== build build/$preset"
    build "$preset"
  done
fi

if wants test; then
  if [ $runs_win32 = 0 ] && [[ " ${presets[*]} " == *" win32 "* ]]; then
    echo "*** The 32-bit Windows program was built but is NOT TESTED: this machine cannot run 32-bit x86 code" >&2
    presets=(win64)
    [ "$only" != win32 ] || presets=()
  fi
  for preset in "${presets[@]}"; do
    echo "=== test build/$preset under Wine"
    # The test preset holds the time-out and the output on failure. The programs mostly wait (on
    # Wine, on the device), each in a prefix and on a display of its own: two at a time.
    ctest --preset "$preset" -j "$jobs" "$@" | tee "build/$preset/ctest.log" || status=1
    (cd "build/$preset" && ls tarnwick-*.exe tarnwick-*.zip 2>/dev/null) || true
  done
  for preset in "${presets[@]}"; do
    if grep -qs "Skipped" "build/$preset/ctest.log"; then
      echo "*** Some Windows tests of build/$preset were SKIPPED, not run (see above: 'Not Run' / 'Skipped')." >&2
    fi
  done
fi

if [ $runs_win32 = 0 ] && [ -z "$only" ]; then
  echo "*** The 32-bit Windows program was NOT BUILT OR TESTED: this machine cannot run 32-bit x86 code" >&2
fi
exit $status
