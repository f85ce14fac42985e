#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test: once as a normal warning-free
# build, once under AddressSanitizer + UndefinedBehaviorSanitizer, once under ThreadSanitizer;
# compiles the programs once more with clang; cross-builds the Windows program with mingw-w64
# and tests it under Wine; and cross-builds for ARM Linux (arm64, armhf) and tests that under
# qemu-user.
# Usage: scripts/test.sh [ctest arguments, e.g. -R Xmodem]
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh

jobs=$(nproc)
run() {  # preset (CMakePresets.json) [test jobs]: configure, build and test in build/<preset>
  echo "=== build build/$1"
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j "$jobs"
  echo "=== test build/$1"
  # The test preset holds the time-out, the output on failure and the sanitizers' settings.
  ctest --preset "$1" -j "${2:-$jobs}" "${ctest_args[@]}"
}

ctest_args=("$@")
# The tests mostly wait on the simulated line at its baud rate: twice as many as there are
# processors keep them busy. The sanitizers' builds need the processors themselves.
run release $((2 * jobs))
run asan
run tsan

# clang warns of mistakes GCC lets pass (a constant hidden by a class member of the same name
# is left unused); it compiles the programs only: the tests are compiled (and ran) above.
echo "=== build build/clang (compile only)"
cmake --preset clang >/dev/null
cmake --build --preset clang -j "$jobs"

# What comes from outside, fuzzed with clang's libFuzzer a minute per target, two at a time (about 3 minutes,
# plus the build; scripts/fuzz.sh --seconds N for longer).
scripts/fuzz.sh --seconds 60

# The Windows program, cross-built and tested under Wine.
scripts/test-windows.sh "${ctest_args[@]}"

# Linux on ARM (Raspberry Pi class stations), cross-built and tested under qemu-user.
scripts/test-arm.sh "${ctest_args[@]}"
