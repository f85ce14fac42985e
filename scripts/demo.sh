#!/usr/bin/env bash
# Builds Tarnwick and runs it against the simulated device on a pseudo-terminal, so it can be
# tried without hardware. With a display, the real dialog opens: press Choose File, pick
# sample.spb, keep COM1 and press PROGRAM. Without one (or with --headless), the same flow runs
# by itself, prints each status line and the result, and leaves a screenshot.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTARNWICK_WERROR=ON >/dev/null
cmake --build build/release -j "$(nproc)" --target tarnwick tarnwick_simdev tarnwick_autopilot
exec scripts/demo_session.sh build/release "$@"
