#!/usr/bin/env bash
# The long random-fault campaign: tarnwick-flash against the simulated device with --chaos, one
# seed per run, every promise checked (see tests/cli/chaos_campaign.cpp). The CI runs seeds 1..200;
# this runs many more. It prints one line per seed and the summary at the end; the figures go,
# by hand, to docs/reliability.md.
#
# Usage: bench/chaos.sh [--engine] [--from N] [--count N] [--jobs N]
#   defaults: seeds 1000..10999, 16 at a time (the runs mostly wait on the line: on two cores
#   10,000 seeds take about an hour and a half); --engine: the engine through the fake dialog,
#   one at a time (it runs in this process)
# Builds build/release first. A failing seed is printed with the command that replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

from=1000
count=10000
jobs=16
engine=()
while [ $# -gt 0 ]; do
  case "$1" in
    --from) from=$2; shift 2 ;;
    --count) count=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --engine) engine=(--engine); shift ;;
    *) echo "usage: $0 [--engine] [--from N] [--count N] [--jobs N]" >&2; exit 2 ;;
  esac
done

[ -f build/release/build.ninja ] || cmake --preset release -DTARNWICK_BUILD_UI=OFF >/dev/null
cmake --build build/release -j2 --target chaos_campaign
exec build/release/tests/chaos_campaign "${engine[@]}" --from "$from" --count "$count" --jobs "$jobs" --verbose
