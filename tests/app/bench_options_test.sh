#!/usr/bin/env bash
# bench/run.sh takes its options whole: every line that it cannot take exactly ends with status 2,
# its reason and the usage before anything is built or run; --help prints the usage and succeeds.
# Usage: bench_options_test.sh SOURCE_DIR
set -uo pipefail
run=$(realpath "${1:?usage: bench_options_test.sh SOURCE_DIR}")/bench/run.sh
failures=0
while IFS='|' read -r args reason; do
    # shellcheck disable=SC2086  # the arguments are split on purpose
    err=$("$run" $args 2>&1 >/dev/null)
    status=$?
    if [ $status -eq 2 ] && grep -qF -- "$reason" <<<"$err" && grep -q '^Usage: bench/run.sh' <<<"$err"; then
        echo "ok   '$args' refused"
    else
        echo "FAIL '$args': status $status, expected 2 with \"$reason\" and the usage; got:"
        echo "$err"
        failures=$((failures + 1))
    fi
done <<'TABLE'
--only scal|unknown benchmark 'scal'
--only sxx|unknown benchmark 'sxx'
--only|--only needs a name
--onl sx|unknown option '--onl'
--only=sx|unknown option '--only=sx'
--quik|unknown option '--quik'
--sizes 64|go with --only sx
--only scale --runs 2|go with --only sx
--only sx --runs|--runs needs a value
--only sx --quick|--quick goes with
TABLE

out=$("$run" --help 2>/dev/null)
if [ $? -eq 0 ] && grep -q '^Usage: bench/run.sh' <<<"$out" && grep -q -- '--only roundtrip' <<<"$out"; then
    echo "ok   --help prints the usage"
else
    echo "FAIL --help: $out"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ]
