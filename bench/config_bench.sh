#!/bin/sh
# `zorvan-compose -f FILE config` over generated projects of 10 to 5,000
# services, side by side with the floor: a program that only parses the same
# file's YAML events with libyaml. Also reports peak memory per service.
set -e
build=$1
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for n in 10 100 1000 5000; do
  python3 bench/gen_compose.py $n > "$work/compose-$n.yaml"
done
for n in 10 100 1000 5000; do
  f="$work/compose-$n.yaml"
  "$build/alternate" ${RUNS:-20} 2 "yaml_floor compose-$n.yaml" "$build/yaml_floor $f" \
    "zorvan-compose --dry-run -f compose-$n.yaml config" "$build/zorvan-compose --dry-run -f $f config" \
    >"$work/config-$n.json"
  python3 bench/record.py "config-$n" "$work/config-$n.json"
done
python3 bench/peak_memory.py "$build/zorvan-compose" "$work" 10 1000 5000
