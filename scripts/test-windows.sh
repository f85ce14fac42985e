#!/usr/bin/env bash
# The Windows program: installs what is missing (mingw-w64, Wine with its 32-bit half, NSIS, Xvfb),
# cross-builds the 64-bit and the 32-bit programs with their installers, and runs the same Windows
# tests for both under Wine: the engine's tests against the simulated device through Wine's COM1,
# the resource checks, the dialog end to end, and the installer in a fresh Wine prefix.
# The simulated device is a Linux program; it is built natively first.
# Usage: scripts/test-windows.sh [ctest arguments, e.g. -R resource]
# Build folders: build/{win-sim,win64,win32}, as the presets of CMakePresets.json name them.
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine's 32-bit half is an i386 package: deps.sh adds the architecture when it installs it.
scripts/deps.sh googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 fonts-wine fonts-dejavu-core nsis

jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
build() {  # preset (CMakePresets.json): configure and build in build/<preset>
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
}

echo "=== build build/win-sim (the simulated device, for Linux)"
build win-sim

status=0
for preset in win32 win64; do
  echo "=== build build/$preset"
  build "$preset"
  echo "=== installers in build/$preset"
  (cd "build/$preset" && cpack -G "NSIS;ZIP" >/dev/null && ls tarnwick-*.exe tarnwick-*.zip)
  echo "=== test build/$preset under Wine"
  # The test preset holds the time-out and the output on failure.
  ctest --preset "$preset" "$@" | tee "build/$preset/ctest.log" || status=1
done

# A machine whose kernel runs no 32-bit code cannot run the 32-bit programs at all; their tests
# then show as skipped, and this says so plainly.
if grep -q "Skipped" build/win32/ctest.log build/win64/ctest.log; then
  echo "*** Some Windows tests were SKIPPED, not run (see above: 'Not Run' / 'Skipped')." >&2
fi
exit $status
