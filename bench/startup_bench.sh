#!/bin/sh
# Whole-process start-up: `zorvan-compose --dry-run version` against /bin/true,
# side by side in one hyperfine run. Writes the median ratio to bench/README.md.
set -e
build=$1
cd "$(dirname "$0")/.."
out=$(mktemp)
hyperfine -N --warmup 50 --runs 500 --export-json "$out" \
  -n "/bin/true" "/bin/true" -n "zorvan-compose --dry-run version" "$build/zorvan-compose --dry-run version" >/dev/null
python3 bench/record.py startup "$out"
rm -f "$out"
