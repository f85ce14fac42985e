#!/usr/bin/env bash
# The Windows program: installs what is missing (mingw-w64, Wine, Xvfb), cross-builds the 64-bit
# and the 32-bit programs, and runs the Windows tests under Wine: the engine's tests against the
# simulated device through Wine's COM1, the resource checks, and the dialog end to end.
# The simulated device is a Linux program; it is built natively first.
# Usage: scripts/test-windows.sh [ctest arguments, e.g. -R resource]
# Build folders: $TARNWICK_BUILD_ROOT/{win-sim,win64,win32}, TARNWICK_BUILD_ROOT defaulting to build.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(cmake ninja-build g++ googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 fonts-wine xvfb)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "Installing: ${missing[*]}"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

root=${TARNWICK_BUILD_ROOT:-build}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

echo "=== build $root/win-sim (the simulated device, for Linux)"
cmake -S . -B "$root/win-sim" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON \
  -DTARNWICK_BUILD_UI=OFF -DTARNWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/win-sim" -j "$jobs" --target tarnwick_simdev
simdev=$(cd "$root/win-sim/tools" && pwd)/tarnwick-simdev

echo "=== build $root/win32 (i686: built, not run: Wine's 32-bit half is an i386 package)"
cmake -S . -B "$root/win32" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake >/dev/null
cmake --build "$root/win32" -j "$jobs"

echo "=== build $root/win64 (x86_64)"
cmake -S . -B "$root/win64" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DTARNWICK_SIMDEV="$simdev" >/dev/null
cmake --build "$root/win64" -j "$jobs"

echo "=== test $root/win64 under Wine"
cd "$root/win64"
ctest --output-on-failure --timeout 900 "$@"
