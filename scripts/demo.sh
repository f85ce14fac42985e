#!/usr/bin/env bash
# Builds Tarnwick and runs it. With a USB serial adapter attached (ttyUSB/ttyACM) and a display,
# Tarnwick opens on the real ports. Otherwise (or with --simulated) it runs against the simulated
# device on a pseudo-terminal: press Choose File, pick sample.spb, keep COM1 and press PROGRAM.
# Without a display (or with --headless), that flow runs by itself, prints each status line and the
# result, and leaves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target tarnwick tarnwick_simdev tarnwick_autopilot

simulated=no
for arg in "$@"; do [ "$arg" = --simulated ] || [ "$arg" = --headless ] && simulated=yes; done
if [ "$simulated" = no ] && [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && ls /dev/ttyUSB* /dev/ttyACM* >/dev/null 2>&1; then
    echo "Serial adapter found: opening Tarnwick on the real ports (scripts/demo.sh --simulated for the demo device)."
    exec build/release/ui/tarnwick
fi
args=()
for arg in "$@"; do [ "$arg" = --simulated ] || args+=("$arg"); done
exec scripts/demo_session.sh build/release "${args[@]}"
