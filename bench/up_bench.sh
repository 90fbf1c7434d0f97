#!/usr/bin/env bash
# up -d over generated projects of 100 and 1,000 services against the no-op
# engine. Reports, per container, the wall time of the run and the tool's own
# share of it: the wall time less what the same number of engine calls costs
# from a minimal C parent (spawn, read both pipes, reap).
#
# usage: bench/up_bench.sh BUILD_DIR [RUNS]
set -euo pipefail

build=$(cd "$1" && pwd)
runs=${2:-5}
here=$(cd "$(dirname "$0")" && pwd)
tool=$build/zorvan-compose
engine=$build/noop_engine
floor=$build/spawn_floor
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now_us() { date +%s%6N; }

# The fastest of several runs: the machine's other load only ever adds time.
best_us() {
  local best= t0 t1
  for ((r = 0; r < runs; r++)); do
    t0=$(now_us)
    "$@" >/dev/null 2>&1
    t1=$(now_us)
    ((t1 - t0 < ${best:-999999999999})) && best=$((t1 - t0))
  done
  echo "$best"
}

printf '%-9s %7s %12s %14s %14s %14s\n' services calls "wall ms" "wall/ctr ms" "floor/ctr ms" "tool/ctr ms"
for n in 100 1000; do
  dir=$work/p$n
  python3 "$here/gen_project.py" "$n" "$dir"
  up=("$tool" --zorvan-path "$engine" -f "$dir/compose.yaml" up -d)
  NOOP_ENGINE_COUNT=$work/count "${up[@]}" >/dev/null
  calls=$(stat -c %s "$work/count")
  rm -f "$work/count"
  wall=$(best_us "${up[@]}")
  per_call=$(for ((r = 0; r < runs; r++)); do "$floor" "$calls" "$engine"; done | sort -n | head -1)
  python3 - "$n" "$calls" "$wall" "$per_call" <<'PY'
import sys
n, calls, wall_us, per_call_us = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
floor_us = calls * per_call_us
print(f"{n:<9d} {calls:7d} {wall_us / 1000:12.1f} {wall_us / n / 1000:14.3f} "
      f"{floor_us / n / 1000:14.3f} {(wall_us - floor_us) / n / 1000:14.3f}")
PY
done
