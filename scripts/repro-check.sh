#!/usr/bin/env bash
# Checks that a release builds bit for bit the same: makes it twice with scripts/release.sh and
# compares every file.
#   first   in this tree's build folders (with --reuse: packs what they hold, as scripts/test.sh
#           built them, without building again)
#   second  from a copy of this tree's sources (the files git knows, as they are in the working tree),
#           in another folder (build/repro/tree), later, under umask 077 and another time zone, built
#           without the tests (they are not packed), at a low priority
# Both get the same SOURCE_DATE_EPOCH: the commit's time, unless set. A file that differs or is in
# one release only is named, and where Debian's diffoscope is installed it shows what differs
# (also kept in build/repro/FILE.diffoscope.txt). Exit status 0 when both are the same, 1 otherwise.
#
# Usage: scripts/repro-check.sh [--platforms LIST] [--reuse | --no-tests]
#   --platforms  as scripts/release.sh: comma-separated, of amd64,arm64,armhf,win64,win32 (default all)
#   --reuse      the first build is what the build folders hold (scripts/test.sh checks amd64,win64 so)
#   --no-tests   the first build too is made without the tests (quicker where nothing is built yet)
set -euo pipefail
cd "$(dirname "$0")/.."

platforms=amd64,arm64,armhf,win64,win32
first=()
while [ $# -gt 0 ]; do
  case "$1" in
    --platforms) platforms=$2; shift 2 ;;
    --reuse) first=(--no-build); shift ;;
    --no-tests) first=(--no-tests); shift ;;
    *) echo "usage: $0 [--platforms amd64,arm64,armhf,win64,win32] [--reuse | --no-tests]" >&2; exit 2 ;;
  esac
done

work=build/repro
rm -rf "$work"
mkdir -p "$work"
work=$(realpath "$work")
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
started=$(date +%s)

echo "=== first build: $PWD"
scripts/release.sh --platforms "$platforms" --out "$work/first" "${first[@]}"

echo "=== second build: $work/tree (umask 077, TZ=ZZZ-13:45, nice -n 15)"
second_started=$(date +%s)
mkdir "$work/tree"
# The tree as it is, committed or not; extracted under the umask, so its files' modes follow it.
git ls-files -z --cached --others --exclude-standard |
  tar --null --ignore-failed-read -T - -cf - 2>/dev/null |
  (umask 077 && tar -xf - --no-same-permissions -C "$work/tree")
(
  umask 077
  export TZ=ZZZ-13:45
  cd "$work/tree"
  nice -n 15 scripts/release.sh --platforms "$platforms" --out "$work/second" --no-tests
)
echo "=== second build took $(( $(date +%s) - second_started )) s"

echo "=== compare $work/first and $work/second"
differ=0
for name in $( (ls "$work/first"; ls "$work/second") | LC_ALL=C sort -u); do
  a=$work/first/$name
  b=$work/second/$name
  if [ ! -f "$a" ] || [ ! -f "$b" ]; then
    echo "*** $name is in one release only"
    differ=1
  elif cmp -s "$a" "$b"; then
    echo "same     $name"
  else
    echo "*** DIFFERS: $name"
    differ=1
    if command -v diffoscope >/dev/null; then
      diffoscope --text "$work/$name.diffoscope.txt" "$a" "$b" >/dev/null 2>&1 || true
      head -n 150 "$work/$name.diffoscope.txt"
      echo "(all of it: $work/$name.diffoscope.txt)"
    else
      cmp "$a" "$b" | head -n 5 || true
      echo "(install diffoscope to see what differs)"
    fi
  fi
done
echo "=== $(( $(date +%s) - started )) s in all"
if [ $differ = 0 ]; then
  echo "=== the two builds are the same, file for file"
  rm -rf "$work/tree"
else
  echo "*** the two builds DIFFER (the builds stay in $work)"
fi
exit $differ
