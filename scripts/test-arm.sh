#!/usr/bin/env bash
# Linux on ARM: installs what is missing (Debian's cross compilers, the target's multiarch
# libraries, qemu-user), lets the kernel run ARM programs through qemu (binfmt_misc), then for
# arm64 and armhf in turn cross-builds everything the Linux build has but the Qt dialog's tests,
# and runs under emulation the engine's, the run library's, the flasher's, the stations' and the
# simulated device's tests and the Debian packages' checks (the test preset says what stays on x86).
# Usage: scripts/test-arm.sh [--step deps|build|test] [--arch arm64|armhf] [--no-tests] [ctest arguments]
#   --step      only that step (scripts/test.sh runs them in separate lanes); default all three
#   --arch      only that architecture; default both
#   --no-tests  build without the tests, in build folders only packed, never tested (a second
#               build for scripts/repro-check.sh)
# Build folders: build/{arm64,armhf}, as the presets of CMakePresets.json name them.
set -euo pipefail
cd "$(dirname "$0")/.."

steps=(deps build test)
arches=(arm64 armhf)
configure_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --no-tests) configure_args+=(-DTARNWICK_BUILD_TESTS=OFF); shift ;;
    --step) steps=("$2"); shift 2 ;;
    --arch) arches=("$2"); shift 2 ;;
    *) break ;;
  esac
done

deps() {
  local libs=() a
  for a in "${arches[@]}"; do
    libs+=("libssl-dev:$a" "libpq5:$a" "libgtest-dev:$a" "qt6-base-dev:$a" "libgl-dev:$a" "qt6-qpa-plugins:$a")
  done
  scripts/deps.sh g++-aarch64-linux-gnu g++-arm-linux-gnueabihf qemu-user-static binfmt-support "${libs[@]}"
}

# The tests start ARM programs as children (the simulated device, the flasher), so the kernel
# itself must hand them to qemu. A container may come without binfmt_misc mounted.
binfmt() {
  local sudo="" binfmt=/proc/sys/fs/binfmt_misc format
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  [ -e $binfmt/register ] || $sudo mount -t binfmt_misc binfmt_misc $binfmt
  for format in qemu-aarch64 qemu-arm; do
    [ -e "$binfmt/$format" ] || $sudo update-binfmts --enable "$format"
  done
}

for s in "${steps[@]}"; do
  case $s in
    deps) deps; binfmt ;;
    build)
      for preset in "${arches[@]}"; do
        echo "=== build build/$preset"
        cmake --preset "$preset" "${configure_args[@]}" >/dev/null
        cmake --build --preset "$preset" -j "$(nproc)"
      done ;;
    test)
      binfmt
      for preset in "${arches[@]}"; do
        echo "=== test build/$preset under qemu-user"
        # Most tests wait on the simulated line: twice as many as there are processors keep them busy.
        ctest --preset "$preset" -j $((2 * $(nproc))) "$@"
      done ;;
    *) echo "usage: $0 [--step deps|build|test] [--arch arm64|armhf] [--no-tests] [ctest arguments]" >&2; exit 2 ;;
  esac
done
