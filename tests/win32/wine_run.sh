#!/usr/bin/env bash
# Runs one Windows test program under Wine, in a Wine prefix made for this run alone and removed
# afterwards.
#
#   --sim SIMDEV   the simulated device (the Linux program) stands behind COM1. The test program
#                  starts and stops it through a control folder, named to it in TARNWICK_SIMCTL:
#                  it writes a file "request" (lines: "start", a serial number, the device's
#                  options; or "stop" and a serial number) and waits for "ready.<serial>"; the
#                  device's report lines go to "report.<serial>". The device works in the folder
#                  "files" there, so its --out and --bootloader files are named relative to it.
#                  More devices at once: "start-on" and "stop-on", a serial number, a name (com13,
#                  com14) and for "start-on" the options: a device of that name is (re)started
#                  behind $tmp/<name>, the others left alone.
#   --display      the program gets an X display of its own (Xvfb); without it, none at all.
#
# COM1 is the device's pseudo-terminal, through a symlink the device keeps up to date; Wine's own
# detection of serial ports is overridden for it (it would map COM1 to /dev/ttyS0 at every start).
# COM12 leads to the same device: a port numbered above 9, which opens only as \\.\COM12.
# COM13 leads to a second device ("start-on com13"), for several slots at once.
# COM9 has no mapping at all, so it is a port that does not exist. (A mapping to a missing device
# would not do: Wine opens it all the same and only fails at SetCommState.)
#
# Wine maps Linux file names to Windows ones through the locale's character set: the run gets a
# UTF-8 locale, so that names outside ASCII reach the programs intact.
#
# Exits with 77 (a skipped test to ctest) when WINE cannot run on this machine at all: a kernel
# without 32-bit support refuses Wine's 32-bit loader.
#
# Usage: wine_run.sh [--sim SIMDEV] [--display] [--] WINE PROGRAM [ARGS...]
set -uo pipefail

sim=""
display=0
while [ $# -gt 0 ]; do
  case "$1" in
    --sim) sim=$2; shift 2 ;;
    --display) display=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -lt 2 ]; then
  echo "usage: $0 [--sim SIMDEV] [--display] [--] WINE PROGRAM [ARGS...]" >&2
  exit 2
fi
wine=$1
shift
if ! "$wine" --version >/dev/null 2>&1; then
  echo "wine_run.sh: SKIPPED: $wine does not run on this machine ($("$wine" --version 2>&1 | tail -n1))" >&2
  exit 77
fi
export LC_ALL=C.UTF-8 LANG=C.UTF-8

tmp=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-wine.XXXXXX")
ctl="$tmp/simctl"
xvfb_pid=""
server_pid=""

export WINEPREFIX="$tmp/prefix"
export WINEDEBUG=-all
# No .NET or HTML engine: nothing here needs them, and their installers would be offered.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

cleanup() {
  [ -d "$ctl" ] && touch "$ctl/quit"
  if [ -n "$server_pid" ]; then
    # The server stops its device when it sees "quit"; make sure of it.
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  "$wineserver_bin" -k 2>/dev/null
  "$wineserver_bin" -w 2>/dev/null
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  fi
  rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A Windows path for a Linux one: Wine's Z: drive is the Linux root.
winpath() { printf 'Z:%s' "${1//\//\\}"; }

if [ "$display" = 1 ]; then
  source "$(dirname "$0")/../xvfb.sh"
  start_xvfb "$tmp" || exit 1
else
  unset DISPLAY
fi

# The prefix: made once, then the port overrides, which Wine reads when it next starts.
if ! "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1; then
  echo "wine_run.sh: wineboot failed" >&2
  cat "$tmp/wineboot.log" >&2
  exit 1
fi
for com in COM1 COM12; do
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v $com /d "$tmp/com1" /f >/dev/null 2>&1
done
"$wine" reg add 'HKLM\Software\Wine\Ports' /v COM13 /d "$tmp/com13" /f >/dev/null 2>&1
"$wineserver_bin" -k 2>/dev/null
"$wineserver_bin" -w 2>/dev/null
ln -sfn "$tmp/com1" "$WINEPREFIX/dosdevices/com1"
ln -sfn "$tmp/com1" "$WINEPREFIX/dosdevices/com12"
ln -sfn "$tmp/com13" "$WINEPREFIX/dosdevices/com13"
rm -f "$WINEPREFIX/dosdevices/com9"

# The Wine server opens the serial device itself. Left to daemonize, it would lead a session of its
# own and the pseudo-terminal would become its controlling terminal: every hang-up of the device
# would then send it SIGHUP. In the foreground it stays in our session and is spared that. It
# ends by itself half a minute after its last program, should this script be killed.
"$wineserver_bin" -f -p30 >"$tmp/wineserver.log" 2>&1 &

# The control folder's server: one simulated device at a time, restarted on request.
sim_server() {
  local serial req name
  declare -A pids  # by the name of the link the device keeps: com1 (COM1, COM12), com13, ...
  stop_device() {
    local pid=${pids[$1]:-}
    if [ -n "$pid" ]; then
      kill "$pid" 2>/dev/null
      wait "$pid" 2>/dev/null
      unset "pids[$1]"
    fi
  }
  start_device() {  # name serial options...
    local name=$1 serial=$2 pid
    shift 2
    (cd "$ctl/files" && exec "$sim" "$@" --link "$tmp/$name") >"$ctl/report.$serial" 2>"$ctl/stderr.$serial" &
    pid=$!
    pids[$name]=$pid
    # Ready once the device has named its port (its first line), or failed.
    for _ in $(seq 200); do
      [ -s "$ctl/report.$serial" ] && break
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.05
    done
  }
  while [ ! -e "$ctl/quit" ]; do
    if [ -e "$ctl/request" ]; then
      mapfile -t req <"$ctl/request"
      rm -f "$ctl/request"
      serial=${req[1]:-0}
      name=${req[2]:-}
      case "${req[0]:-}" in
        start) stop_device com1; start_device com1 "$serial" "${req[@]:2}" ;;
        stop) stop_device com1 ;;
        start-on) stop_device "$name"; start_device "$name" "$serial" "${req[@]:3}" ;;
        stop-on) stop_device "$name" ;;
      esac
      echo ok >"$ctl/ready.$serial.tmp"
      mv "$ctl/ready.$serial.tmp" "$ctl/ready.$serial"
    fi
    sleep 0.05
  done
  for name in "${!pids[@]}"; do
    stop_device "$name"
  done
}

if [ -n "$sim" ]; then
  mkdir -p "$ctl/files"
  sim_server &
  server_pid=$!
  export TARNWICK_SIMCTL
  TARNWICK_SIMCTL=$(winpath "$ctl")
fi

"$wine" "$@"
rc=$?
exit $rc
