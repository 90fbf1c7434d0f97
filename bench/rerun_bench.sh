#!/bin/sh
# up -d on a running, unchanged 1,000-service stack against an engine that
# answers from a fixed state, beside config; see bench/rerun_bench.py.
set -e
exec python3 "$(dirname "$0")/rerun_bench.py" "$@"
