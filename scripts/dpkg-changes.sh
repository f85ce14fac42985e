#!/usr/bin/env bash
# Prints what dpkg installed, upgraded or removed between two times, one change a line as its log
# has it ("2026-12-17 19:42:05 upgrade libc6:amd64 2.36-9+deb12u14 2.36-9+deb12u15").
# Usage: scripts/dpkg-changes.sh FROM TO [LOG ...]
#   FROM, TO  "YYYY-MM-DD HH:MM:SS" in local time, as dpkg writes its log; both ends count
#   LOG       dpkg's logs to read (default: /var/log/dpkg.log.1 and /var/log/dpkg.log, the last one
#             rotated and the current one); a log that is not there is skipped
# scripts/test.sh fails a build during which this prints anything.
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: $0 FROM TO [LOG ...]" >&2; exit 2; }
from=$1
to=$2
shift 2
[ $# -gt 0 ] || set -- /var/log/dpkg.log.1 /var/log/dpkg.log
for log in "$@"; do
  [ -r "$log" ] || continue
  # Only these actions change what is installed; "status", "configure" and "trigproc" lines follow
  # one of them.
  awk -v from="$from" -v to="$to" '
    $3 ~ /^(install|upgrade|remove|purge)$/ { t = $1 " " $2; if (t >= from && t <= to) print }' "$log"
done
