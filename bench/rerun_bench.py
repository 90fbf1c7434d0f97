#!/usr/bin/env python3
"""up -d on a running, unchanged stack of 1,000 services, against an engine
that answers every call at once and `ps` from a fixed state (noop_engine with
NOOP_ENGINE_PS): the engine calls it makes and its wall time beside that of
`config` on the same project; then the calls of up -d after one service
changed, which must stop, remove and create that service's container alone.

Wall times are the best of RUNS runs, the two commands alternating so that
drift in the machine's speed falls on both.

usage: rerun_bench.py BUILD_DIR [RUNS]
Prints the table and rewrites the "rerun" section of bench/README.md."""
import os
import re
import subprocess
import sys
import tempfile
import time

from benchlib import HERE, set_section
SERVICES = 1000
CHANGED = "s00500"


def wall(argv, env):
    t0 = time.perf_counter()
    subprocess.run(argv, env=env, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return time.perf_counter() - t0


def calls_of(argv, env, log):
    if os.path.exists(log):
        os.unlink(log)
    subprocess.run(argv, env=dict(env, NOOP_ENGINE_LOG=log), check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(log) as f:
        return [line.rstrip("\n").split("\t") for line in f]


def listing_of(run_calls):
    """The `ps` answer of a stack whose containers were made by these calls,
    all running."""
    lines = []
    for call in run_calls:
        labels = dict(a.split("=", 1) for a in call if "=" in a and a.startswith(("io.", "com.")))
        name = next(a[len("--name="):] for a in call if a.startswith("--name="))
        lines.append("\t".join([name, labels["io.zorvan.compose.config-hash"],
                                labels["com.docker.compose.service"],
                                labels["com.docker.compose.container-number"], "Up 5 minutes"]))
    return "\n".join(lines) + "\n"


def main():
    build = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    tool, engine = (os.path.join(build, n) for n in ("zorvan-compose", "noop_engine"))
    with tempfile.TemporaryDirectory() as work:
        project = os.path.join(work, "p")
        subprocess.run([sys.executable, os.path.join(HERE, "gen_project.py"), str(SERVICES), project],
                       check=True)
        compose = os.path.join(project, "compose.yaml")
        base = [tool, "--zorvan-path", engine, "-f", compose]
        env = dict(os.environ)
        log = os.path.join(work, "calls")
        fresh = calls_of(base + ["up", "-d"], env, log)
        state = os.path.join(work, "ps")
        with open(state, "w") as f:
            f.write(listing_of([c for c in fresh if c[0] == "run"]))
        env["NOOP_ENGINE_PS"] = state

        rerun = calls_of(base + ["up", "-d"], env, log)
        up_times, config_times = [], []
        for _ in range(runs):
            up_times.append(wall(base + ["up", "-d"], env))
            config_times.append(wall(base + ["config"], env))
        up_ms, config_ms = min(up_times) * 1000, min(config_times) * 1000

        with open(compose) as f:
            text = f.read()
        marker = "  %s:\n    image: docker.io/library/busybox:latest" % CHANGED
        with open(compose, "w") as f:
            f.write(text.replace(marker, marker.replace("latest", "1.37")))
        changed = calls_of(base + ["up", "-d"], env, log)
        acting = [c for c in changed if c[0] in ("stop", "rm", "run", "create", "start")]
        touched = sorted({a.replace("--name=", "") for c in acting for a in c[1:]
                          if re.fullmatch(r"(--name=)?p_s\d{5}_\d+", a)})

    rows = [["re-run, unchanged", str(len(rerun)), " ".join(c[0] or "''" for c in rerun),
             "%.1f" % up_ms, "%.1f" % config_ms, "%.2f" % (up_ms / config_ms)],
            ["one service changed", str(len(changed)),
             " ".join(c[0] or "''" for c in changed), "", "", ""]]
    head = ["up -d on %d running services" % SERVICES, "engine calls", "calls", "up ms",
            "config ms", "up / config"]
    lines = ["<!-- rerun -->", "", "| " + " | ".join(head) + " |", "|---|---:|---|---:|---:|---:|"]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    lines += ["", "Containers touched after the change: %s." % ", ".join(touched), "",
              "<!-- /rerun -->"]
    block = "\n".join(lines)
    print(block)
    set_section("rerun", block)


if __name__ == "__main__":
    main()
