#!/bin/sh
# `config` of services whose depends_on form one chain (1,000 services) or
# the densest acyclic graph (300, each on every later one), each beside the
# same number of services without dependencies. No target: it shows what
# dependency sets cost at their largest.
set -e
build=$1
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for case in "chain 1000" "dag 300"; do
  set -- $case
  python3 bench/gen_deps.py none "$2" > "$work/none-$2.yaml"
  python3 bench/gen_deps.py "$1" "$2" > "$work/$1-$2.yaml"
  "$build/alternate" ${RUNS:-5} 1 \
    "config, $2 services without dependencies" "$build/zorvan-compose --dry-run -f $work/none-$2.yaml config" \
    "config, $2 services in a $1" "$build/zorvan-compose --dry-run -f $work/$1-$2.yaml config" \
    >"$work/deps-$1.json"
  python3 bench/record.py "deps-$1" "$work/deps-$1.json"
done
