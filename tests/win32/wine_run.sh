#!/usr/bin/env bash
# Runs one Windows test program under Wine, in a Wine prefix of this run's own, removed afterwards.
#
#   --prefix-from DIR  the prefix is a copy of the one --make-prefix prepared in DIR (booting a
#                  prefix takes Wine a quarter of a minute and more; a copy a second). Without it,
#                  or when DIR holds none, the run boots a prefix of its own.
#   --sim SIMDEV   the simulated device (the Linux program) stands behind COM1. The test program
#                  starts and stops it through a control folder, named to it in TARNWICK_SIMCTL:
#                  it writes a file "request" (lines: "start", a serial number, the device's
#                  options; or "stop" and a serial number) and waits for "ready.<serial>"; the
#                  device's report lines go to "report.<serial>". The device works in the folder
#                  "files" there, so its --out and --bootloader files are named relative to it.
#                  More devices at once: "start-on" and "stop-on", a serial number, a name (com13,
#                  com14) and for "start-on" the options: a device of that name is (re)started
#                  behind $tmp/<name>, the others left alone.
#                  "http", a serial number, a method and a URL: a client on the Linux side (Python's
#                  urllib) makes that request, for a Windows program serving HTTP; "http.<serial>"
#                  gets the status (0: no answer) on its first line, then the body.
#   --display      the program gets an X display of its own (Xvfb); without it, none at all.
#
#   --make-prefix DIR  runs no program: boots a prefix into DIR (replacing what is there) for the
#                  runs with --prefix-from DIR to copy. It is made beside DIR and moved into place
#                  once whole, so a run never copies half a prefix.
#
# COM1 is the device's pseudo-terminal, through a symlink the device keeps up to date; Wine's own
# detection of serial ports is overridden for it (it would map COM1 to /dev/ttyS0 at every start).
# COM12 leads to the same device: a port numbered above 9, which opens only as \\.\COM12.
# COM13 leads to a second device ("start-on com13"), for several slots at once.
# COM9 has no mapping at all, so it is a port that does not exist. (A mapping to a missing device
# would not do: Wine opens it all the same and only fails at SetCommState.)
# The overrides name this run's folder. A prepared prefix names a placeholder instead, which each
# copy's system.reg gets this run's folder for.
#
# Wine maps Linux file names to Windows ones through the locale's character set: the run gets a
# UTF-8 locale, so that names outside ASCII reach the programs intact.
#
# Exits with 77 (a skipped test to ctest) when WINE cannot run on this machine at all: a kernel
# without 32-bit support refuses Wine's 32-bit loader.
#
# Usage: wine_run.sh [--prefix-from DIR] [--sim SIMDEV] [--display] [--] WINE PROGRAM [ARGS...]
#        wine_run.sh --make-prefix DIR [--] WINE
set -uo pipefail

sim=""
display=0
prefix_from=""
make_prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --sim) sim=$2; shift 2 ;;
    --display) display=1; shift ;;
    --prefix-from) prefix_from=$2; shift 2 ;;
    --make-prefix) make_prefix=$2; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if { [ -z "$make_prefix" ] && [ $# -lt 2 ]; } || { [ -n "$make_prefix" ] && [ $# -ne 1 ]; }; then
  echo "usage: $0 [--prefix-from DIR] [--sim SIMDEV] [--display] [--] WINE PROGRAM [ARGS...]" >&2
  echo "       $0 --make-prefix DIR [--] WINE" >&2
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

export WINEDEBUG=-all
# No .NET or HTML engine: nothing here needs them, and their installers would be offered.
export WINEDLLOVERRIDES="mscoree,mshtml="
wineserver_bin=$(command -v wineserver || echo /usr/lib/wine/wineserver64)

# What a prepared prefix's port overrides name in place of a run's folder.
placeholder=/tarnwick-wine-run.placeholder

stop_wine() {
  "$wineserver_bin" -k 2>/dev/null
  "$wineserver_bin" -w 2>/dev/null
}

cleanup() {
  [ -d "$ctl" ] && touch "$ctl/quit"
  if [ -n "$server_pid" ]; then
    # The server stops its device when it sees "quit"; make sure of it.
    for _ in $(seq 50); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
  fi
  [ -n "${WINEPREFIX:-}" ] && stop_wine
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

# Boots a prefix in $WINEPREFIX whose port overrides lead into the folder $1. Wine reads them when
# it next starts.
boot_prefix() {
  if ! "$wine" wineboot --init >"$tmp/wineboot.log" 2>&1; then
    echo "wine_run.sh: wineboot failed" >&2
    cat "$tmp/wineboot.log" >&2
    return 1
  fi
  set_ports "$1"
}

set_ports() {
  local com
  for com in COM1 COM12; do
    "$wine" reg add 'HKLM\Software\Wine\Ports' /v $com /d "$1/com1" /f >/dev/null 2>&1
  done
  "$wine" reg add 'HKLM\Software\Wine\Ports' /v COM13 /d "$1/com13" /f >/dev/null 2>&1
  # Ended, not left to linger: the registry is written out when the server ends.
  stop_wine
}

# Copies the prepared prefix $1 to $WINEPREFIX. Wine's system folders (over a gigabyte of DLLs
# that Wine only reads; it loads its own) are hard links where the file system allows, the rest
# real copies: the registry and everything a program may change are this run's alone.
copy_prefix() {
  local from=$1 dir
  mkdir -p "$WINEPREFIX"
  tar -C "$from" --exclude=./drive_c/windows/system32 --exclude=./drive_c/windows/syswow64 -cf - . |
    tar -C "$WINEPREFIX" -xf - || return 1
  for dir in system32 syswow64; do
    [ -d "$from/drive_c/windows/$dir" ] || continue
    cp -al "$from/drive_c/windows/$dir" "$WINEPREFIX/drive_c/windows/" 2>/dev/null ||
      cp -a "$from/drive_c/windows/$dir" "$WINEPREFIX/drive_c/windows/" || return 1
  done
  # The overrides: this run's folder for the placeholder. Written into the file directly where
  # the folder's name needs no escaping there (as mktemp's names do not); else through Wine.
  if [[ "$tmp" =~ ^[A-Za-z0-9_./+-]+$ ]]; then
    sed -i "s|$placeholder|$tmp|g" "$WINEPREFIX/system.reg"
  else
    set_ports "$tmp"
  fi
}

if [ -n "$make_prefix" ]; then
  unset DISPLAY
  made="$make_prefix.new.$$"
  rm -rf "$made"
  export WINEPREFIX="$made"
  if ! boot_prefix "$placeholder"; then
    rm -rf "$made"
    exit 1
  fi
  unset WINEPREFIX
  rm -rf "$make_prefix"
  mv "$made" "$make_prefix"
  echo "wine_run.sh: prefix prepared in $make_prefix ($(du -sh "$make_prefix" | cut -f1))"
  exit 0
fi

if [ "$display" = 1 ]; then
  source "$(dirname "$0")/../xvfb.sh"
  start_xvfb "$tmp" || exit 1
else
  unset DISPLAY
fi

export WINEPREFIX="$tmp/prefix"
if [ -n "$prefix_from" ] && [ -f "$prefix_from/system.reg" ]; then
  if ! copy_prefix "$prefix_from"; then
    echo "wine_run.sh: could not copy the prefix $prefix_from" >&2
    exit 1
  fi
else
  [ -n "$prefix_from" ] && echo "wine_run.sh: no prefix prepared in $prefix_from; booting one" >&2
  boot_prefix "$tmp" || exit 1
fi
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
  linux_http() {  # method url
    python3 - "$1" "$2" <<'PY'
import sys, urllib.error, urllib.request
request = urllib.request.Request(sys.argv[2], method=sys.argv[1])
try:
    with urllib.request.urlopen(request, timeout=30) as reply:
        status, body = reply.status, reply.read()
except urllib.error.HTTPError as error:
    status, body = error.code, error.read()
except Exception as error:
    status, body = 0, str(error).encode()
sys.stdout.buffer.write(b"%d\n" % status + body)
PY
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
        http) linux_http "${req[2]:-GET}" "${req[3]:-}" >"$ctl/http.$serial.tmp" 2>&1
              mv "$ctl/http.$serial.tmp" "$ctl/http.$serial" ;;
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
