#!/bin/sh
# Whole-process start-up: `zorvan-compose --dry-run version` against /bin/true,
# run alternately. Writes the median ratio to bench/README.md.
set -e
build=$1
cd "$(dirname "$0")/.."
out=$(mktemp)
"$build/alternate" 500 50 "/bin/true" "/bin/true" \
  "zorvan-compose --dry-run version" "$build/zorvan-compose --dry-run version" >"$out"
python3 bench/record.py startup "$out"
rm -f "$out"
