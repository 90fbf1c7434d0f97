#!/usr/bin/env python3
"""up -d over generated projects of 100 and 1,000 services against the no-op
engine, side by side with the floor of the same engine calls.

Per container: the wall time of the run; what its engine calls cost from a
minimal C parent (spawn_floor: posix_spawn, read both pipes, reap); the tool's
own CPU time (its process alone, read from /proc/<pid>/schedstat while it is
a zombie: the scheduler's nanoseconds on the CPU, where the tick counts of
/proc/<pid>/stat have 10 ms steps; the engine processes it reaped are left
out); and that CPU time beyond what spawn_floor itself spends on the same
number of calls, which is the kernel's process creation that any parent
pays. Wall times are the best of RUNS runs (other load on the machine only
ever adds time); CPU times are the median.

usage: up_bench.py BUILD_DIR [RUNS]
Prints the table and rewrites the "up" section of bench/README.md."""
import os
import statistics
import subprocess
import sys
import tempfile

from benchlib import HERE, own_run, set_section

SIZES = (100, 1000)


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tool, engine, floor = (os.path.join(build, n) for n in ("zorvan-compose", "noop_engine",
                                                             "spawn_floor"))
    rows = []
    with tempfile.TemporaryDirectory() as work:
        for n in SIZES:
            project = os.path.join(work, "p%d" % n)
            subprocess.run([sys.executable, os.path.join(HERE, "gen_project.py"), str(n), project],
                           check=True)
            up = [tool, "--zorvan-path", engine, "-f", os.path.join(project, "compose.yaml"),
                  "up", "-d"]
            count = os.path.join(work, "count")
            own_run(up, dict(os.environ, NOOP_ENGINE_COUNT=count))
            calls = os.path.getsize(count)
            os.unlink(count)
            measured = [own_run(up) for _ in range(runs)]
            wall, cpu = min(m[0] for m in measured), statistics.median(m[1] for m in measured)
            floors = [subprocess.run([floor, str(calls), engine], check=True, capture_output=True,
                                     text=True).stdout.split() for _ in range(runs)]
            call_wall = min(float(f[0]) for f in floors) / 1e6
            call_cpu = statistics.median(float(f[1]) for f in floors) / 1e6
            ms = lambda s: "%.3f" % (s / n * 1000)
            rows.append([str(n), str(calls), "%.1f" % (wall * 1000), ms(wall), ms(calls * call_wall),
                         ms(cpu), ms(cpu - calls * call_cpu)])
    head = ["services", "engine calls", "wall ms", "wall/ctr ms", "engine floor/ctr ms",
            "tool cpu/ctr ms", "beyond floor/ctr ms"]
    lines = ["<!-- up -->", "", "| " + " | ".join(head) + " |", "|" + "---:|" * len(head)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    lines += ["", "<!-- /up -->"]
    block = "\n".join(lines)
    print(block)
    set_section("up", block)


if __name__ == "__main__":
    main()
