#!/usr/bin/env bash
# The demo itself, on an existing build: scripts/demo_session.sh BUILD_DIR [--headless]
# The demo folder (TARNWICK_DEMO_DIR, default demo/) gets a sample bootloader and firmware
# image, the simulated device's log, what the device received and, headless, a screenshot.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: demo_session.sh BUILD_DIR [--headless]}" && pwd)
headless=no
[ "${2:-}" = "--headless" ] && headless=yes
[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && headless=yes

demo=${TARNWICK_DEMO_DIR:-$root/demo}
mkdir -p "$demo"
demo=$(cd "$demo" && pwd)
# Sample images: a 4 KiB "bootloader" and a 64 KiB "firmware" that ends in a short block.
{ yes "Tarnwick demo bootloader image" || true; } | head -c 4096 > "$demo/kestrobin.sdb"
{ seq 1 20000 || true; } | head -c 65000 > "$demo/sample.spb"
rm -f "$demo/received.spb" "$demo/tarnwick-demo.png"

# The device, paced like a real line at 115200 baud so the progress can be watched.
"$build/tools/tarnwick-simdev" --bootloader "$demo/kestrobin.sdb" --out "$demo/received.spb" \
    --link "$demo/COM1" --baud 115200 --runs 0 --idle-timeout 0 > "$demo/simdev.log" &
sim=$!
trap 'kill $sim 2>/dev/null; wait $sim 2>/dev/null || true' EXIT
for _ in $(seq 100); do [ -L "$demo/COM1" ] && break; sleep 0.1; done
[ -L "$demo/COM1" ] || { echo "the simulated device did not start" >&2; exit 1; }
export TARNWICK_COM1="$demo/COM1"
echo "Simulated device on $(readlink "$demo/COM1"); COM1 points at it (TARNWICK_COM1=$TARNWICK_COM1)."

# The chooser opens in the working directory, and the bootloader is sought there.
cd "$demo"
if [ "$headless" = no ]; then
    echo "Tarnwick is opening: press Choose File, pick sample.spb, keep COM1, press PROGRAM."
    "$build/ui/tarnwick"
    exit 0
fi

echo "No display: running the same flow by itself on Qt's offscreen platform."
status=0
QT_QPA_PLATFORM=offscreen "$build/tools/autopilot/tarnwick-autopilot" \
    --firmware "$demo/sample.spb" --screenshot "$demo/tarnwick-demo.png" 2>/dev/null || status=$?
# What the device must hold: the image, its last block filled up with 0x1A.
expected=$(mktemp)
size=$(stat -c %s "$demo/sample.spb")
{ cat "$demo/sample.spb"; head -c $(( (1024 - size % 1024) % 1024 )) /dev/zero | tr '\0' '\032'; } > "$expected"
if cmp -s "$expected" "$demo/received.spb"; then
    echo "The device received the firmware byte for byte ($demo/received.spb)."
else
    echo "The device's copy of the firmware differs from sample.spb." >&2
    status=1
fi
rm -f "$expected"
exit $status
