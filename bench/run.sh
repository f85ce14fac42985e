#!/usr/bin/env bash
# Benchmarks: flash time against the line-rate bound and against lrzsz's sx, CPU and memory of
# the loader, UI stalls and cancel latency. Prints one table and writes bench/results.md.
# Usage: bench/run.sh [--quick]      (--quick: fewer and smaller runs, for a smoke check)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh python3
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target tarnwick_simdev tarnwick_autopilot
exec python3 bench/flash_bench.py --build build/release --results bench/results.md \
    --command "bench/run.sh $*" "$@"
