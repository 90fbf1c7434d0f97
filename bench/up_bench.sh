#!/bin/sh
# up -d over 100 and 1,000 generated services against the no-op engine, with
# the floor of the same engine calls; see bench/up_bench.py.
set -e
exec python3 "$(dirname "$0")/up_bench.py" "$@"
