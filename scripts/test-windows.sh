#!/usr/bin/env bash
# The Windows program: installs what is missing (mingw-w64, Wine, Xvfb), cross-builds the 64-bit
# and the 32-bit programs, and runs the Windows tests under Wine: the engine's tests against the
# simulated device through Wine's COM1, the resource checks, and the dialog end to end.
# The simulated device is a Linux program; it is built natively first.
# Usage: scripts/test-windows.sh [ctest arguments, e.g. -R resource]
# Build folders: build/{win-sim,win64,win32}, as the presets of CMakePresets.json name them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 fonts-wine

jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))
build() {  # configure preset (CMakePresets.json), building into build/<preset>; cmake --build arguments...
  local preset=$1; shift
  cmake --preset "$preset" >/dev/null
  cmake --build "build/$preset" -j "$jobs" "$@"
}

echo "=== build build/win-sim (the simulated device, for Linux)"
build win-sim --target tarnwick_simdev

echo "=== build build/win32 (i686: built, not run: Wine's 32-bit half is an i386 package)"
build win32

echo "=== build build/win64 (x86_64)"
build win64

echo "=== test build/win64 under Wine"
cd build/win64
ctest --output-on-failure --timeout 900 "$@"
