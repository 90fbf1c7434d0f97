#!/usr/bin/env bash
# up -d over generated projects of 100 and 1,000 services against the no-op
# engine. Per container it reports the wall time of the run, what its engine
# calls alone cost from a minimal C parent (spawn, read both pipes, reap), the
# tool's own CPU time (its process alone: the engine processes left out) and
# that CPU time beyond what the minimal parent spends on the same calls.
# Each figure is the best of RUNS runs: other load on the machine only ever
# adds time.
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

printf '%-9s %6s %9s %12s %14s %13s %15s\n' services calls "wall ms" "wall/ctr ms" \
  "engine/ctr ms" "tool cpu/ctr" "beyond floor/ctr"
for n in 100 1000; do
  dir=$work/p$n
  python3 "$here/gen_project.py" "$n" "$dir"
  up=("$tool" --zorvan-path "$engine" -f "$dir/compose.yaml" up -d)
  NOOP_ENGINE_COUNT=$work/count "${up[@]}" >/dev/null
  calls=$(stat -c %s "$work/count")
  rm -f "$work/count"
  wall=$(for ((r = 0; r < runs; r++)); do python3 "$here/own_time.py" "${up[@]}" | cut -d' ' -f1; done | sort -n | head -1)
  own=$(for ((r = 0; r < runs; r++)); do python3 "$here/own_time.py" "${up[@]}" | cut -d' ' -f2; done | sort -n | head -1)
  floor_wall=$(for ((r = 0; r < runs; r++)); do "$floor" "$calls" "$engine"; done | sort -n | head -1)
  floor_cpu=$(for ((r = 0; r < runs; r++)); do "$floor" "$calls" "$engine"; done | sort -k2 -n | head -1)
  python3 - "$n" "$calls" "$wall" "$own" "${floor_wall%% *}" "${floor_cpu##* }" <<'PY'
import sys
n, calls, wall, own = (int(a) for a in sys.argv[1:5])
call_wall, call_cpu = float(sys.argv[5]), float(sys.argv[6])
ms = lambda us: us / n / 1000
print(f"{n:<9d} {calls:6d} {wall / 1000:9.1f} {ms(wall):12.3f} {ms(calls * call_wall):14.3f} "
      f"{ms(own):13.3f} {ms(own - calls * call_cpu):15.3f}")
PY
done
