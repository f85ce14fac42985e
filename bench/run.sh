#!/usr/bin/env bash
# Benchmarks: flash time against the line-rate bound and against lrzsz's sx, CPU and memory of
# the loader, UI stalls and cancel latency. Prints one table and writes bench/results.md.
# Usage: bench/run.sh [--quick]      (--quick: fewer and smaller runs, for a smoke check)
#        bench/run.sh --only sx [--sizes 64,1024] [--runs N] [--parallel N]
#                                     (only lrzsz's sx -k against the paced device: its pacing
#                                      against the wire bound; printed, results.md is left alone)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh python3
cmake --preset release >/dev/null
targets=(tarnwick_simdev tarnwick_autopilot)
[[ " $* " == *" --only "* ]] && targets=(tarnwick_simdev)
cmake --build build/release -j "$(nproc)" --target "${targets[@]}"
exec python3 bench/flash_bench.py --build build/release --results bench/results.md \
    --command "bench/run.sh $*" "$@"
