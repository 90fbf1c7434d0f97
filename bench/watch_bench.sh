#!/bin/sh
# watch: the time from a file write to the end of its copy into the container,
# and the memory of watching 50,000 files; see bench/watch_bench.py.
set -e
exec python3 "$(dirname "$0")/watch_bench.py" "$@"
