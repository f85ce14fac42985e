#!/usr/bin/env bash
# Screenshots of both dialogs on screens of growing density, to be looked at:
#   Qt:    a whole run by tarnwick-autopilot on an X display of its own (Xvfb), at QT_SCALE_FACTOR
#          1, 1.5 and 2: the dialog with its result box, qt-<scale>.png;
#   Win32: the dialog and its box after a run under Wine at 96, 144 and 192 dpi (the dialog test's
#          resolution cases), win32-dialog-<dpi>.png and win32-box-<dpi>.png.
# Usage: scripts/screenshots.sh OUT_DIR [qt|win32]...   (both by default; existing builds:
#        build/release for Qt, build/win64 and build/win-sim for Win32)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=$(mkdir -p "${1:?usage: screenshots.sh OUT_DIR [qt|win32]...}" && cd "$1" && pwd)
shift
which=("$@")
[ ${#which[@]} -eq 0 ] && which=(qt win32)

tmp=$(mktemp -d)
sim=""
xvfb_pid=""
cleanup() {
  [ -n "$sim" ] && { kill "$sim" 2>/dev/null; wait "$sim" 2>/dev/null || true; }
  [ -n "$xvfb_pid" ] && { kill "$xvfb_pid" 2>/dev/null; wait "$xvfb_pid" 2>/dev/null || true; }
  rm -rf "$tmp"
}
trap cleanup EXIT

for part in "${which[@]}"; do
  case "$part" in
  qt)
    build=$root/build/release
    source "$root/tests/xvfb.sh"
    start_xvfb "$tmp"
    { yes "bootloader" || true; } | head -c 4096 > "$tmp/kestrobin.sdb"
    { seq 1 20000 || true; } | head -c 65000 > "$tmp/sample.spb"
    "$build/tools/tarnwick-simdev" --bootloader "$tmp/kestrobin.sdb" --out "$tmp/received.spb" \
        --link "$tmp/COM1" --runs 0 --idle-timeout 0 > "$tmp/simdev.log" &
    sim=$!
    for _ in $(seq 100); do [ -L "$tmp/COM1" ] && break; sleep 0.1; done
    for scale in 1 1.5 2; do
      (cd "$tmp" && TARNWICK_COM1="$tmp/COM1" QT_QPA_PLATFORM=xcb QT_SCALE_FACTOR=$scale \
         "$build/tools/autopilot/tarnwick-autopilot" --quiet --firmware "$tmp/sample.spb" \
         --screenshot "$out/qt-$scale.png" >/dev/null)
      echo "$out/qt-$scale.png"
    done
    ;;
  win32)
    build=$root/build/win64
    shots=$tmp/win32
    mkdir -p "$shots"
    TARNWICK_SCREENSHOT_DIR="Z:${shots//\//\\}" "$root/tests/win32/wine_run.sh" --sim "$root/build/win-sim/tools/tarnwick-simdev" \
        --display -- /usr/lib/wine/wine64 "$build/tests/win32/dialog_e2e_test.exe" --exe="$build/ui/win32/tarnwick.exe" \
        --gtest_filter='Dpi/ResolutionTest.*' >"$tmp/win32.log" 2>&1 || { cat "$tmp/win32.log" >&2; exit 1; }
    for bmp in "$shots"/*.bmp; do
      convert "$bmp" "$out/win32-$(basename "${bmp%.bmp}").png"
      echo "$out/win32-$(basename "${bmp%.bmp}").png"
    done
    ;;
  *) echo "screenshots.sh: qt or win32, not '$part'" >&2; exit 2 ;;
  esac
done
