#!/usr/bin/env bash
# The README's demo without a display: it must complete a run by itself, print the status
# lines and the success box, leave a screenshot, and the device must hold the firmware.
# Usage: demo_headless_test.sh BUILD_DIR SOURCE_DIR
set -uo pipefail
build=$(realpath "${1:?usage: demo_headless_test.sh BUILD_DIR SOURCE_DIR}")
source=$(realpath "${2:?}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
env -u DISPLAY -u WAYLAND_DISPLAY TARNWICK_DEMO_DIR="$tmp/demo" \
    "$source/scripts/demo_session.sh" "$build" >"$tmp/out.log" 2>&1
status=$?
cat "$tmp/out.log"
failures=0
expect() {
    if grep -qF -- "$1" "$tmp/out.log"; then echo "ok   printed: $1"; else echo "FAIL not printed: $1"; failures=$((failures + 1)); fi
}
[ $status -eq 0 ] || { echo "FAIL demo exit status $status"; failures=$((failures + 1)); }
for line in "autopilot: line Polling...OK" "autopilot: line Sending packet 64" "autopilot: line Programming complete" \
            "autopilot: box Loader Status: Download Successful" "received the firmware byte for byte"; do
    expect "$line"
done
if file "$tmp/demo/tarnwick-demo.png" | grep -q "PNG image data"; then echo "ok   screenshot"; else echo "FAIL no screenshot"; failures=$((failures + 1)); fi
[ $failures -eq 0 ]
