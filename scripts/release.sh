#!/usr/bin/env bash
# Makes a release: every package of every platform, built from this tree, in one folder with a
# SHA256SUMS file over them:
#   amd64         tarnwick-flash_, tarnwick_, tarnwick-simulator_<version>_amd64.deb  (build/release)
#   arm64, armhf  the same three for ARM                        (build/arm64, build/armhf: scripts/test-arm.sh)
#   win64, win32  tarnwick-<version>-win64.exe and .zip, -win32  (build/win64, build/win32: scripts/test-windows.sh;
#                 the 32-bit program is built even where this machine cannot run it)
# Each platform is built as the test command builds it (the same presets and scripts; what is up to
# date is not built again), then packed by cpack. The same commit gives the same bytes wherever,
# whenever and by whomever it is built (scripts/repro-check.sh checks it): the packed files are dated
# SOURCE_DATE_EPOCH, the commit's time unless the caller sets it.
#
# Usage: scripts/release.sh [--platforms LIST] [--out DIR] [--no-build] [--no-tests]
#   --platforms  comma-separated, of amd64,arm64,armhf,win64,win32 (default: all of them)
#   --out        the release folder, emptied first (default: dist)
#   --no-build   pack what the build folders hold, as built (scripts/test.sh built them)
#   --no-tests   build without the tests (quicker: build folders to pack, not to test)
# Needs the tools of scripts/deps.sh, scripts/test-windows.sh --step deps and scripts/test-arm.sh --step deps.
set -euo pipefail
cd "$(dirname "$0")/.."

platforms=amd64,arm64,armhf,win64,win32
out=dist
build=1
no_tests=()
while [ $# -gt 0 ]; do
  case "$1" in
    --platforms) platforms=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-build) build=0; shift ;;
    --no-tests) no_tests=(--no-tests); shift ;;
    *) echo "usage: $0 [--platforms amd64,arm64,armhf,win64,win32] [--out DIR] [--no-build] [--no-tests]" >&2; exit 2 ;;
  esac
done
IFS=, read -ra platforms <<<"$platforms"
for p in "${platforms[@]}"; do
  case $p in
    amd64|arm64|armhf|win64|win32) ;;
    *) echo "$0: unknown platform $p (amd64, arm64, armhf, win64, win32)" >&2; exit 2 ;;
  esac
done
wants() { [[ " ${platforms[*]} " == *" $1 "* ]]; }

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
if [ -d .git ] || [ -f .git ]; then
  if ! git diff --quiet HEAD -- 2>/dev/null; then
    echo "*** The tree has changes that are not committed: this release is not the commit's." >&2
  fi
fi
# What the tools print and how they sort does not follow the caller's language.
export LC_ALL=C.UTF-8

# Build folders: the presets' (CMakePresets.json).
folder() { case $1 in amd64) echo build/release ;; *) echo "build/$1" ;; esac; }

if [ $build = 1 ]; then
  if wants amd64; then
    echo "=== build build/release"
    configure=()
    [ ${#no_tests[@]} -eq 0 ] || configure=(-DTARNWICK_BUILD_TESTS=OFF)
    cmake --preset release "${configure[@]}" >/dev/null
    cmake --build --preset release -j "$(nproc)"
  fi
  for arch in win64 win32; do
    if wants $arch; then
      scripts/test-windows.sh --step build --arch $arch "${no_tests[@]}"
    fi
  done
  for arch in arm64 armhf; do
    if wants $arch; then
      scripts/test-arm.sh --step build --arch $arch "${no_tests[@]}"
    fi
  done
fi

rm -rf "$out"
mkdir -p "$out"
for p in "${platforms[@]}"; do
  dir=$(folder "$p")
  [ -f "$dir/CPackConfig.cmake" ] || { echo "$0: $dir is not built (run without --no-build)" >&2; exit 1; }
  echo "=== pack $dir"
  # Packed apart from the folder's own packages (the tests make those) and from an earlier release.
  rm -rf "$dir/release-packages"
  # cpack writes the members of a .deb with the modes its umask gives.
  (umask 022 && cd "$dir" && cpack -B "$PWD/release-packages" >/dev/null)
  found=0
  for f in "$dir"/release-packages/*.deb "$dir"/release-packages/*.exe "$dir"/release-packages/*.zip; do
    [ -f "$f" ] || continue
    cp "$f" "$out/"
    found=1
  done
  [ $found = 1 ] || { echo "$0: cpack made no package in $dir/release-packages" >&2; exit 1; }
done
sums=$(cd "$out" && sha256sum -- *)
echo "$sums" >"$out/SHA256SUMS"
echo "=== release in $out/ (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH):"
cat "$out/SHA256SUMS"
