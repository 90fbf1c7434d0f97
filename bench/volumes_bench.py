#!/usr/bin/env python3
"""up -d of 30 services, each with a named volume of its own, against the same
30 services without volumes, on an engine whose every call takes 100 ms
(noop_engine with NOOP_ENGINE_DELAY_MS). Volumes are probed, and made when
missing, beside the containers that need them, bounded by --parallel like
every other call: the stack with volumes should take at most 1.5x the time of
the one without. noop_engine answers every probe with success, so each volume
costs one probe here; a missing one would cost a creation and a second probe
beside it.

Wall times are the best of RUNS runs.

usage: volumes_bench.py BUILD_DIR [RUNS]
Prints the table and rewrites the "volumes" section of bench/README.md."""
import os
import sys
import tempfile

from benchlib import flat_project, own_run, set_section

DELAY_MS = 100
SERVICES = 30


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    tool, engine = (os.path.join(build, n) for n in ("zorvan-compose", "noop_engine"))
    env = dict(os.environ, NOOP_ENGINE_DELAY_MS=str(DELAY_MS))
    walls = {}
    with tempfile.TemporaryDirectory() as work:
        for volumes in (False, True):
            path = os.path.join(work, "compose-%s.yaml" % ("volumes" if volumes else "plain"))
            with open(path, "w") as f:
                f.write(flat_project(SERVICES, volumes=volumes))
            up = [tool, "--zorvan-path", engine, "-f", path, "up", "-d"]
            walls[volumes] = min(own_run(up, env)[0] for _ in range(runs))
    ratio = walls[True] / walls[False]
    lines = ["<!-- volumes -->", "",
             "| up -d of %d services, 100 ms a call | wall ms |" % SERVICES, "|---|---:|",
             "| without volumes | %.0f |" % (walls[False] * 1000),
             "| one named volume each | %.0f |" % (walls[True] * 1000), "",
             "With volumes / without: %.2fx (target: at most 1.5x)." % ratio, "",
             "<!-- /volumes -->"]
    block = "\n".join(lines)
    print(block)
    set_section("volumes", block)


if __name__ == "__main__":
    main()
