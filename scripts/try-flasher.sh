#!/usr/bin/env bash
# Builds tarnwick-flash and the simulated device (tarnwick-simdev) in build/release, to try the
# flasher without hardware: see "Try it without hardware" in docs/flasher.md. Installs what the
# build lacks first, as scripts/demo.sh does; builds only these two programs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset release >/dev/null
cmake --build build/release -j "$(nproc)" --target tarnwick_flash tarnwick_simdev
echo "Built build/release/cli/tarnwick-flash and build/release/tools/tarnwick-simdev."
