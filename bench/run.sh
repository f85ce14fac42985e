#!/usr/bin/env bash
# Benchmarks: flash time against the line-rate bound and against lrzsz's sx, CPU and memory of
# the loader, UI stalls and cancel latency, many tarnwick-flash processes at once, and the
# worker-to-UI request round trip. Prints the tables, writes bench/results.md (its closing
# "Reading these figures" section, written by hand, is kept) and the plot bench/flash_scale.png.
# Usage: bench/run.sh [--quick]      (--quick: fewer and smaller runs, for a smoke check)
#        bench/run.sh --only sx [--sizes 64,1024] [--runs N] [--parallel N]
#                                     (only lrzsz's sx -k against the paced device: its pacing
#                                      against the wire bound; printed, results.md is left alone)
#        bench/run.sh --only scale [--quick]
#                                     (only the tarnwick-flash runs, one device and many at once;
#                                      printed, results.md and the plot are left alone)
#        bench/run.sh --only roundtrip  (only the worker-to-UI round trip; printed)
set -euo pipefail
cd "$(dirname "$0")/.."

usage() {  # the usage lines of the comment above; exit status
  awk '/^# Usage:/ { on = 1 } on && !/^#/ { exit } on { sub(/^# ?/, ""); print }' "$0"
  exit "$1"
}
fail() { echo "bench/run.sh: $1" >&2; usage 2 >&2; }

# Options are taken whole and exactly: a misspelt or shortened name is an error, never a guess.
quick=() only="" sx_args=()
while [ $# -gt 0 ]; do
  case $1 in
    --quick) quick=(--quick) ;;
    --only)
      [ $# -ge 2 ] || fail "--only needs a name: sx, scale or roundtrip"
      case $2 in
        sx | scale | roundtrip) only=$2 ;;
        *) fail "unknown benchmark '$2' for --only (sx, scale or roundtrip)" ;;
      esac
      shift ;;
    --sizes | --runs | --parallel)
      [ $# -ge 2 ] && [ -n "$2" ] || fail "$1 needs a value"
      sx_args+=("$1" "$2")
      shift ;;
    -h | --help) usage 0 ;;
    *) fail "unknown option '$1'" ;;
  esac
  shift
done
[ ${#sx_args[@]} -eq 0 ] || [ "$only" = sx ] || fail "--sizes, --runs and --parallel go with --only sx"
[ ${#quick[@]} -eq 0 ] || [ -z "$only" ] || [ "$only" = scale ] || fail "--quick goes with a full run or --only scale"

scripts/deps.sh python3 python3-matplotlib
# Debian's interpreter, the one its python3-* packages are installed for.
python=/usr/bin/python3
cmake --preset release >/dev/null

roundtrip() {
  cmake --build build/release -j "$(nproc)" --target tarnwick_ui_roundtrip >/dev/null
  QT_QPA_PLATFORM=offscreen build/release/bench/tarnwick-ui-roundtrip 20000 2>/dev/null
}

case $only in
  roundtrip) roundtrip; exit 0 ;;
  scale)
    cmake --build build/release -j "$(nproc)" --target tarnwick_simdev tarnwick_flash
    $python bench/flash_scale.py --build build/release "${quick[@]}"
    exit 0 ;;
  sx)
    cmake --build build/release -j "$(nproc)" --target tarnwick_simdev
    $python bench/flash_bench.py --build build/release --only sx "${sx_args[@]}"
    exit 0 ;;
esac
targets=(tarnwick_simdev tarnwick_autopilot tarnwick_flash)
cmake --build build/release -j "$(nproc)" --target "${targets[@]}"
reading=$(sed -n '/^## Reading these figures/,$p' bench/results.md 2>/dev/null || true)
$python bench/flash_bench.py --build build/release --results bench/results.md --command "bench/run.sh${quick[*]:+ ${quick[*]}}" "${quick[@]}"
$python bench/flash_scale.py --build build/release --results bench/results.md --plot bench/flash_scale.png "${quick[@]}"
line=$(roundtrip)
echo "$line"
printf '\n## Worker-to-UI round trip\n\n%s (bench/ui_roundtrip.cpp: the real Qt dialog, offscreen; a run pays it twice per block).\n' \
  "$line" >> bench/results.md
[ -z "$reading" ] || printf '\n%s\n' "$reading" >> bench/results.md
