#!/usr/bin/env python3
"""up -d against an engine whose every call takes 100 ms (noop_engine with
NOOP_ENGINE_DELAY_MS): 20 independent services, and a chain of 5 services
each depending on the one before. Beside them: one call of that engine, the
tool's own start (`--dry-run version`), and the tool's own CPU time (its
process alone, read from /proc/PID/schedstat while it is a zombie: the
scheduler's nanoseconds on the CPU, where the tick counts of /proc/PID/stat
have 10 ms steps; the engine processes it reaped are left out). The CPU time
per container is measured apart, against the same engine without the delay,
as the difference between 200 and 20 independent services divided by 180:
what each further container costs, the fixed start and loading left out.

The projects run outside a pod on the host network, so the calls are the
version probe, the container listing beside it and one `run -d` per
container: for the 20 independent services two calls in a row, for the chain
six. The listing must precede the first `run`, since it tells whether the
container is to be created, kept or recreated: for the chain those six calls
are a floor at 1.2x of five calls in a row.

Wall times are the best of RUNS runs; CPU times the median.

usage: parallel_bench.py BUILD_DIR [RUNS]
Prints the table and rewrites the "parallel" section of bench/README.md."""
import os
import statistics
import sys
import tempfile

from benchlib import flat_project, own_run, set_section

DELAY_MS = 100


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    tool, engine = (os.path.join(build, n) for n in ("zorvan-compose", "noop_engine"))
    env = dict(os.environ, NOOP_ENGINE_DELAY_MS=str(DELAY_MS))
    call = min(own_run([engine, "ps"], env)[0] for _ in range(runs))
    start = min(own_run([tool, "--dry-run", "version"], dict(os.environ))[0] for _ in range(runs))
    rows = []
    with tempfile.TemporaryDirectory() as work:
        no_delay = dict(os.environ)
        cpu_of = {}
        for count in (20, 200):
            path = os.path.join(work, "flat-%d.yaml" % count)
            with open(path, "w") as f:
                f.write(flat_project(count))
            up = [tool, "--zorvan-path", engine, "-f", path, "up", "-d"]
            cpu_of[count] = statistics.median(own_run(up, no_delay)[1] for _ in range(runs))
        per_container = (cpu_of[200] - cpu_of[20]) / 180
        for label, count, chain, in_a_row, target in (
                ("20 independent", 20, False, 2, "3 x call + start"),
                ("chain of 5", 5, True, 6, "5 calls in a row")):
            path = os.path.join(work, "compose-%d.yaml" % count)
            with open(path, "w") as f:
                f.write(flat_project(count, chain))
            up = [tool, "--zorvan-path", engine, "-f", path, "up", "-d"]
            measured = [own_run(up, env) for _ in range(runs)]
            wall = min(m[0] for m in measured)
            cpu = statistics.median(m[1] for m in measured)
            bound = 3 * call + start if not chain else 5 * call
            rows.append([label, "%.0f" % (wall * 1000), str(in_a_row), "%.0f" % (in_a_row * call * 1000),
                         target, "%.0f" % (bound * 1000), "%.2f" % (wall / bound),
                         "%.1f" % (cpu * 1000)])
    head = ["up -d", "wall ms", "calls in a row", "their floor ms", "target", "target ms",
            "wall / target", "tool cpu ms"]
    lines = ["<!-- parallel -->", "",
             "One engine call: %.0f ms; the tool's own start: %.1f ms." % (call * 1000, start * 1000), "",
             "| " + " | ".join(head) + " |", "|---|" + "---:|" * 3 + "---|" + "---:|" * 3]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    lines += ["", "The tool's own CPU time, engine without delay: %.1f ms for 20 independent services, "
              "%.1f ms for 200; %.3f ms per further container (target: under 0.5 ms)."
              % (cpu_of[20] * 1000, cpu_of[200] * 1000, per_container * 1000)]
    lines += ["", "<!-- /parallel -->"]
    block = "\n".join(lines)
    print(block)
    set_section("parallel", block)


if __name__ == "__main__":
    main()
