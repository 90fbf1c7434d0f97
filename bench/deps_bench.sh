#!/bin/sh
# `config` of services whose depends_on form one ring (5,000 services) or a
# clique (300, each on every other), each beside the same number of services
# without dependencies. Target: within 3x.
set -e
build=$1
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for case in "ring 5000" "clique 300"; do
  set -- $case
  python3 bench/gen_deps.py none "$2" > "$work/none-$2.yaml"
  python3 bench/gen_deps.py "$1" "$2" > "$work/$1-$2.yaml"
  "$build/alternate" ${RUNS:-5} 1 \
    "config, $2 services without dependencies" "$build/zorvan-compose --dry-run -f $work/none-$2.yaml config" \
    "config, $2 services in a $1" "$build/zorvan-compose --dry-run -f $work/$1-$2.yaml config" \
    >"$work/deps-$1.json"
  python3 bench/record.py "deps-$1" "$work/deps-$1.json"
done
