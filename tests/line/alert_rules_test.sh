#!/bin/sh
# The alert rules shipped for the line's Prometheus: promtool accepts them, and each alert fires
# (and stays silent) as tarnwick-alerts.test.yml says. Exit 77 (skipped) without promtool.
# Usage: alert_rules_test.sh SOURCE_DIR
source=${1:?usage: alert_rules_test.sh SOURCE_DIR}
if ! command -v promtool >/dev/null; then
    echo "promtool is not installed (Debian's package prometheus): skipped"
    exit 77
fi
promtool check rules "$source/res/prometheus/tarnwick-alerts.yml" || exit 1
promtool test rules "$source/tests/line/tarnwick-alerts.test.yml" || exit 1
