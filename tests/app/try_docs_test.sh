#!/usr/bin/env bash
# The "Try it without hardware" lines of docs/flasher.md and docs/production-line.md, run exactly
# as written: every fenced block whose info string is "sh try-NAME", in the docs' order, from a
# scratch folder standing for the repository's top (its build/release the build under test).
# The build step itself (scripts/try-flasher.sh) is not run: the programs are built already.
# Usage: try_docs_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
src=$(realpath "${1:?usage: try_docs_test.sh SOURCE_DIR BUILD_DIR}")
build=$(realpath "${2:?usage: try_docs_test.sh SOURCE_DIR BUILD_DIR}")
root=$(mktemp -d "${TMPDIR:-/tmp}/tarnwick-try-XXXXXX")
group=
cleanup() {
    [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
    rm -rf "$root"
}
trap cleanup EXIT
mkdir -p "$root/build" "$root/blocks"
ln -s "$build" "$root/build/release"

# Each block into blocks/NN-NAME.sh, in the order a reader meets them.
n=0
for doc in docs/flasher.md docs/production-line.md; do
    [ -f "$src/$doc" ] || { echo "FAIL no $doc"; exit 1; }
    n=$(awk -v dir="$root/blocks" -v n="$n" '
        /^```sh try-[a-z]+$/ { name = substr($2, 5); file = sprintf("%s/%02d-%s.sh", dir, ++n, name); next }
        /^```/ && file { close(file); file = ""; next }
        file { print > file }
        END { print n }' "$src/$doc")
done
failures=0
fail() { echo "FAIL $1"; failures=$((failures + 1)); }
for name in files single station serial; do
    ls "$root"/blocks/*-"$name".sh >/dev/null 2>&1 || fail "no block 'sh try-$name' in the docs"
done
[ -x "$src/scripts/try-flasher.sh" ] || fail "scripts/try-flasher.sh is missing or not executable"
grep -qx 'scripts/try-flasher.sh' "$src/docs/flasher.md" || fail "docs/flasher.md does not give the build command"

# Waits up to $3 seconds for the file $1 to hold the text $2.
wait_for() {
    for _ in $(seq $(($3 * 10))); do
        grep -qF -- "$2" "$1" 2>/dev/null && return 0
        sleep 0.1
    done
    return 1
}

# What a browser would get (python3, which the tests need anyway: a fresh machine has no curl).
fetch() {
    python3 -c 'import sys, urllib.request; sys.stdout.write(urllib.request.urlopen(sys.argv[1], timeout=10).read().decode())' "$1"
}

for block in "$root"/blocks/*.sh; do
    [ -e "$block" ] || continue
    name=$(basename "$block" .sh); name=${name#*-}
    out="$root/$name.out"
    cd "$root" || exit 1
    case $name in
    station)
        # Runs until Ctrl-C: the test looks at it, then stops it as a user would.
        setsid bash -e "$block" >"$out" 2>&1 &
        group=$!
        if wait_for "$out" "[./slot1] board 1: OK" 60 && wait_for "$out" "[./slot2] board 1: OK" 60; then
            url=$(sed -n 's|^tarnwick-flash: serving \(http://127\.0\.0\.1:[0-9]*/\)$|\1|p' "$out")
            [ -n "$url" ] || fail "station: no address printed"
            fetch "$url" | grep -q '<html' || fail "station: no page at $url"
            fetch "${url}api/v1/status" | python3 -c '
import json, sys
s = json.load(sys.stdin)
assert [x["state"] for x in s["slots"]] != [] and all(x["ok"] == 1 for x in s["slots"]), s
assert len(s["slots"]) == 2, s' || fail "station: status not two slots with one OK board each"
        else
            fail "station: the boards were not flashed"
        fi
        kill -INT -- "-$group"
        wait "$group"
        group=
        wait_for "$out" "[./slot1] station: 1 board, 1 OK, 0 failed" 30 || fail "station: no totals after Ctrl-C"
        [ "$(wc -l <"$root/build/try/boards.jsonl" 2>/dev/null)" = 2 ] || fail "station: not two records"
        ;;
    *)
        timeout 60 bash -e "$block" >"$out" 2>&1 || fail "$name: exit status $?"
        case $name in
        files) [ -s "$root/build/try/sample.spb" ] && [ -s "$root/build/try/kestrobin.sdb" ] || fail "files: no images" ;;
        single) grep -qx "Download Successful" "$out" && grep -qx "the device holds the image" "$out" || fail "single: not flashed" ;;
        serial) grep -qx "Download Successful" "$out" && grep -qx "00001000" "$out" || fail "serial: no number on the device" ;;
        esac
        ;;
    esac
    echo "--- $name:"
    cat "$out"
done
[ $failures -eq 0 ] && echo "all blocks ran as written"
exit $((failures > 0))
