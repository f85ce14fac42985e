#!/usr/bin/env bash
# The real program under Xvfb: it starts into its dialog, and every keyboard way of ending the
# dialog (Esc, Enter in the Firmware File field, Exit pressed with Space) ends the process
# with exit status 0. Usage: program_exit_test.sh PATH_TO_TARNWICK CAPTION
set -uo pipefail
program=$(realpath "${1:?usage: program_exit_test.sh PROGRAM CAPTION}")
caption=${2:?usage: program_exit_test.sh PROGRAM CAPTION}
source "$(dirname "$0")/../xvfb.sh"
for tool in Xvfb xdotool; do
    command -v $tool >/dev/null || { echo "$tool is missing (scripts/deps.sh installs it)"; exit 1; }
done

tmp=$(mktemp -d)
xvfb_pid=""
trap 'kill $xvfb_pid 2>/dev/null; rm -rf "$tmp"' EXIT
start_xvfb "$tmp" || exit 1
unset QT_QPA_PLATFORM
cd "$tmp"

failures=0
end_with() {  # description, keys...
    local what=$1; shift
    "$program" >"$tmp/out.log" 2>&1 &
    local pid=$!
    local wid
    wid=$(timeout 30 xdotool search --sync --onlyvisible --name "^$caption\$" | head -n1)
    if [ -z "$wid" ]; then
        echo "FAIL $what: the dialog did not appear"; cat "$tmp/out.log"
        kill $pid; failures=$((failures + 1)); return
    fi
    sleep 0.5  # let the dialog take its initial focus
    xdotool windowfocus --sync "$wid"
    xdotool key --delay 100 "$@"
    local status=timeout
    for _ in $(seq 200); do
        if ! kill -0 $pid 2>/dev/null; then wait $pid; status=$?; break; fi
        sleep 0.1
    done
    if [ "$status" = 0 ]; then
        echo "ok   $what: exit status 0"
    else
        echo "FAIL $what: exit status $status"; kill $pid 2>/dev/null
        failures=$((failures + 1))
    fi
}

end_with "Esc" Escape
# The focus starts on Choose File; the Firmware File field is last in the tab order.
end_with "Enter in the Firmware File field" shift+Tab Return
end_with "Exit button" Tab Tab Tab Tab space
[ $failures -eq 0 ]
