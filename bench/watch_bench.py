#!/usr/bin/env python3
"""watch against noop_engine, whose calls take no time.

- latency: from a file write under a sync rule's path to the end of the `cp`
  call that copies it (the engine's own clock, CLOCK_MONOTONIC, which is also
  Python's time.monotonic). Target: the quiet period (0.5 s) plus at most
  50 ms.
- a tree of 50,000 files (250 folders of 200): the time from the start of
  `watch --no-up` to its "watching" line, and the peak resident memory once
  it watches. Targets: under one second, under 64 MiB.

usage: watch_bench.py BUILD_DIR [WRITES]
Prints the table and rewrites the "watch" section of bench/README.md."""
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from benchlib import set_section

QUIET = 0.5
FOLDERS, FILES_PER_FOLDER = 250, 200


def write_project(work, with_tree):
    os.makedirs(os.path.join(work, "src"))
    with open(os.path.join(work, "compose.yaml"), "w") as f:
        f.write("services:\n  web:\n    image: busybox\n    develop:\n      watch:\n"
                "        - {path: ./src, action: sync, target: /app}\n")
    if with_tree:
        for d in range(FOLDERS):
            folder = os.path.join(work, "src", "pkg%03d" % d)
            os.makedirs(folder)
            for i in range(FILES_PER_FOLDER):
                with open(os.path.join(folder, "f%03d.js" % i), "w") as f:
                    f.write("x")


def start_watch(tool, engine, work, env):
    proc = subprocess.Popen([tool, "--zorvan-path", engine, "watch", "--no-up"], cwd=work,
                            env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    line = proc.stdout.readline()
    if not line.startswith("watching"):
        sys.exit("watch did not start: %s %s" % (line, proc.stderr.read()))
    return proc


def stop(proc):
    proc.send_signal(signal.SIGINT)
    if proc.wait(30) != 0:
        sys.exit("watch ended with status %d: %s" % (proc.returncode, proc.stderr.read()))


def latency(tool, engine, writes):
    with tempfile.TemporaryDirectory() as work:
        write_project(work, False)
        ps = os.path.join(work, "ps.txt")
        with open(ps, "w") as f:
            f.write("work_web_1\t\tweb\t1\tUp 1 second\n")
        times = os.path.join(work, "times.tsv")
        env = dict(os.environ, NOOP_ENGINE_PS=ps, NOOP_ENGINE_TIMES=times)
        proc = start_watch(tool, engine, work, env)
        out = []
        for i in range(writes):
            open(times, "w").close()
            start = time.monotonic()
            with open(os.path.join(work, "src", "f%d.js" % i), "w") as f:
                f.write("x")
            line = proc.stdout.readline()
            if line.strip() != "web: synced 1 file":
                sys.exit("unexpected: %r" % line)
            ends = [float(r.split("\t")[1]) for r in open(times) if r.split("\t")[2] == "cp"]
            out.append(ends[-1] - start)
        stop(proc)
        return out


def tree(tool, engine):
    with tempfile.TemporaryDirectory() as work:
        write_project(work, True)
        start = time.monotonic()
        proc = start_watch(tool, engine, work, dict(os.environ))
        ready = time.monotonic() - start
        with open("/proc/%d/status" % proc.pid) as f:
            peak = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:"))
        stop(proc)
        return ready, peak


def main():
    build = os.path.abspath(sys.argv[1])
    writes = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    tool, engine = (os.path.join(build, n) for n in ("zorvan-compose", "noop_engine"))
    lat = latency(tool, engine, writes)
    ready, peak = tree(tool, engine)
    lines = ["<!-- watch -->", "",
             "| measure | value | target |", "|---|---|---|",
             "| write to end of cp, median of %d | %.3f s (quiet period + %.0f ms) | 0.5 s + 50 ms |"
             % (writes, statistics.median(lat), (statistics.median(lat) - QUIET) * 1000),
             "| write to end of cp, slowest | %.3f s | |" % max(lat),
             "| 50,000 files: start to watching | %.3f s | under 1 s |" % ready,
             "| 50,000 files: peak RSS | %.1f MiB | under 64 MiB |" % (peak / 1024),
             "", "<!-- /watch -->"]
    block = "\n".join(lines)
    print(block)
    set_section("watch", block)


if __name__ == "__main__":
    main()
