#!/usr/bin/env bash
# Debian's package checker accepts every package: no error and no warning from lintian
# (its informational notes are shown, not failed on).
# Usage: lintian_test.sh PACKAGES_DIR (where cpack made them)
set -uo pipefail
packages=$(realpath "${1:?usage: lintian_test.sh PACKAGES_DIR}")
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
command -v lintian >/dev/null || { echo "FAIL lintian is not installed (scripts/deps.sh installs it)"; exit 1; }
failures=0
for name in tarnwick-flash tarnwick tarnwick-simulator; do
    deb=$(ls "$packages"/${name}_*.deb 2>/dev/null)
    if [ -z "$deb" ]; then
        echo "FAIL no package $name among: $(ls "$packages")"
        failures=$((failures + 1))
        continue
    fi
    # Running as root (as CI does) only draws a note on standard error.
    if lintian --tag-display-limit 0 --display-info --fail-on error,warning "$deb" 2>"$tmp/lintian.err"; then
        echo "ok   lintian accepts $(basename "$deb")"
    else
        echo "FAIL lintian rejects $(basename "$deb")"
        cat "$tmp/lintian.err"
        failures=$((failures + 1))
    fi
done
[ $failures -eq 0 ]
