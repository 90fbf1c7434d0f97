#!/bin/sh
# up -d of 20 independent services and of a chain of 5 against an engine whose
# every call takes 100 ms; see bench/parallel_bench.py.
set -e
exec python3 "$(dirname "$0")/parallel_bench.py" "$@"
