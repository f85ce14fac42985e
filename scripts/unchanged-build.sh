#!/usr/bin/env bash
# Runs a build and fails it when dpkg installed, upgraded or removed any package while it ran,
# whatever the build itself said: a build compiled partly against the old headers of a package
# and partly against the new ones is not the build its tests speak for.
# Usage: scripts/unchanged-build.sh NAME COMMAND...
#   NAME     the build, as the message names it
#   COMMAND  the build
# DPKG_LOGS (space-separated) names dpkg's logs to read instead of the system's.
set -uo pipefail
[ $# -ge 2 ] || { echo "usage: $0 NAME COMMAND..." >&2; exit 2; }
name=$1
shift
here=$(dirname "$0")
from=$(date '+%Y-%m-%d %H:%M:%S')
rc=0
"$@" || rc=$?
to=$(date '+%Y-%m-%d %H:%M:%S')
# shellcheck disable=SC2086  # the list is split on purpose
changes=$("$here/dpkg-changes.sh" "$from" "$to" ${DPKG_LOGS:-})
if [ -n "$changes" ]; then
  echo "*** dpkg changed packages while the $name build ran ($from to $to): the build may have"
  echo "*** compiled against two versions of them, so it counts as FAILED. Install before building."
  echo "*** What dpkg did:"
  echo "$changes" | sed 's/^/***   /'
  exit 1
fi
exit $rc
