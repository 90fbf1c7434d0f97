#!/bin/sh
# up -d of 30 services with a named volume each against the same 30 without,
# on an engine whose every call takes 100 ms; see bench/volumes_bench.py.
set -e
exec python3 "$(dirname "$0")/volumes_bench.py" "$@"
