#!/usr/bin/env bash
# The Windows program: installs what is missing (mingw-w64, Wine with its 32-bit half, NSIS, Xvfb),
# cross-builds the 64-bit and the 32-bit programs with their installers, and runs the same Windows
# tests for both under Wine: the engine's tests against the simulated device through Wine's COM1,
# the resource checks, the dialog end to end, and the installer in a fresh Wine prefix.
# The simulated device is a Linux program; it is built natively first.
# Usage: scripts/test-windows.sh [ctest arguments, e.g. -R resource]
# Build folders: $TARNWICK_BUILD_ROOT/{win-sim,win64,win32}, TARNWICK_BUILD_ROOT defaulting to build.
set -euo pipefail
cd "$(dirname "$0")/.."

# Wine's 32-bit half is an i386 package: deps.sh adds the architecture when it installs it.
scripts/deps.sh googletest g++-mingw-w64-x86-64 g++-mingw-w64-i686 wine wine64 wine32:i386 fonts-wine fonts-dejavu-core nsis

root=${TARNWICK_BUILD_ROOT:-build}
jobs=$(( $(nproc) < 2 ? $(nproc) : 2 ))

echo "=== build $root/win-sim (the simulated device, for Linux)"
cmake -S . -B "$root/win-sim" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON \
  -DTARNWICK_BUILD_UI=OFF -DTARNWICK_BUILD_TESTS=OFF >/dev/null
cmake --build "$root/win-sim" -j "$jobs" --target tarnwick_simdev
simdev=$(cd "$root/win-sim/tools" && pwd)/tarnwick-simdev

status=0
for arch in i686:win32 x86_64:win64; do
  dir=$root/${arch#*:}
  echo "=== build $dir (${arch%%:*})"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="cmake/mingw-w64-${arch%%:*}.cmake" -DTARNWICK_SIMDEV="$simdev" >/dev/null
  cmake --build "$dir" -j "$jobs"
  echo "=== installers in $dir"
  (cd "$dir" && cpack -G "NSIS;ZIP" >/dev/null && ls tarnwick-*.exe tarnwick-*.zip)
  echo "=== test $dir under Wine"
  (cd "$dir" && ctest --output-on-failure --timeout 900 "$@") | tee "$dir/ctest.log" || status=1
done

# A machine whose kernel runs no 32-bit code cannot run the 32-bit programs at all; their tests
# then show as skipped, and this says so plainly.
if grep -q "Skipped" "$root/win32/ctest.log" "$root/win64/ctest.log"; then
  echo "*** Some Windows tests were SKIPPED, not run (see above: 'Not Run' / 'Skipped')." >&2
fi
exit $status
