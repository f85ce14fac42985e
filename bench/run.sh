#!/usr/bin/env bash
# Benchmarks: flash time against the line-rate bound and against lrzsz's sx, CPU and memory of
# the loader, UI stalls and cancel latency, and the worker-to-UI request round trip. Prints one
# table and writes bench/results.md.
# Usage: bench/run.sh [--quick]      (--quick: fewer and smaller runs, for a smoke check)
#        bench/run.sh --only sx [--sizes 64,1024] [--runs N] [--parallel N]
#                                     (only lrzsz's sx -k against the paced device: its pacing
#                                      against the wire bound; printed, results.md is left alone)
#        bench/run.sh --only roundtrip  (only the worker-to-UI round trip; printed)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh python3
cmake --preset release >/dev/null

roundtrip() {
  cmake --build build/release -j "$(nproc)" --target tarnwick_ui_roundtrip >/dev/null
  QT_QPA_PLATFORM=offscreen build/release/bench/tarnwick-ui-roundtrip 20000 2>/dev/null
}

case " $* " in
  *" --only roundtrip "*) roundtrip; exit 0 ;;
  *" --only "*) targets=(tarnwick_simdev) ;;
  *) targets=(tarnwick_simdev tarnwick_autopilot) ;;
esac
cmake --build build/release -j "$(nproc)" --target "${targets[@]}"
python3 bench/flash_bench.py --build build/release --results bench/results.md --command "bench/run.sh $*" "$@"
if [[ " $* " != *" --only "* ]]; then
  line=$(roundtrip)
  echo "$line"
  printf '\n## Worker-to-UI round trip\n\n%s (bench/ui_roundtrip.cpp: the real Qt dialog, offscreen; a run pays it twice per block).\n' \
    "$line" >> bench/results.md
fi
