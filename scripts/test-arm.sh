#!/usr/bin/env bash
# Linux on ARM: installs what is missing (Debian's cross compilers, the target's multiarch
# libraries, qemu-user), lets the kernel run ARM programs through qemu (binfmt_misc), then for
# arm64 and armhf in turn cross-builds everything the Linux build has, runs the tests under
# emulation and makes the Debian packages, whose programs a test checks with `file`.
# Usage: scripts/test-arm.sh [ctest arguments, e.g. -R Flash]
# Build folders: build/{arm64,armhf}, as the presets of CMakePresets.json name them.
set -euo pipefail
cd "$(dirname "$0")/.."

arches=(arm64 armhf)
libs=()
for a in "${arches[@]}"; do
  libs+=("libssl-dev:$a" "libgtest-dev:$a" "qt6-base-dev:$a" "libgl-dev:$a" "qt6-qpa-plugins:$a")
done
scripts/deps.sh g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static binfmt-support "${libs[@]}"

# The tests start ARM programs as children (the simulated device, the flasher), so the kernel
# itself must hand them to qemu. A container may come without binfmt_misc mounted.
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
binfmt=/proc/sys/fs/binfmt_misc
[ -e $binfmt/register ] || $sudo mount -t binfmt_misc binfmt_misc $binfmt
for format in qemu-aarch64 qemu-arm; do
  [ -e "$binfmt/$format" ] || $sudo update-binfmts --enable "$format"
done

jobs=$(nproc)
for preset in "${arches[@]}"; do
  echo "=== build build/$preset"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== test build/$preset under qemu-user"
  # The test preset holds the tests that run under emulation and their time-out. Most tests
  # wait on the simulated line: twice as many as there are processors keep them busy.
  ctest --preset "$preset" -j $((2 * jobs)) "$@"
done
