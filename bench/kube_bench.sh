#!/bin/sh
# `zorvan-compose -f FILE kube` of a generated 1,000-service project, side by
# side with `config` of the same project as the floor: both load and plan it,
# kube then writes every service as Kubernetes objects. Target: within 2x.
set -e
build=$1
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/gen_compose.py 1000 > "$work/compose-1000.yaml"
f="$work/compose-1000.yaml"
# The timer discards output and status: make sure the run it times succeeds.
"$build/zorvan-compose" -f "$f" kube -o "$work/stack.yaml" 2>/dev/null
echo "kube-1000: $(grep -c '^kind: ' "$work/stack.yaml") objects, $(wc -c < "$work/stack.yaml") bytes"
"$build/alternate" ${RUNS:-20} 2 "zorvan-compose -f compose-1000.yaml config" "$build/zorvan-compose -f $f config" \
  "zorvan-compose -f compose-1000.yaml kube" "$build/zorvan-compose -f $f kube" \
  >"$work/kube-1000.json"
python3 bench/record.py kube-1000 "$work/kube-1000.json"
