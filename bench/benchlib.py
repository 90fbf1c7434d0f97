"""What the bench scripts share: timing one run of the tool with its own CPU
time, reading a command's peak resident memory, the flat projects of the
engine-bound benchmarks, and setting a script's section of bench/README.md."""
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def own_run(argv, env=None):
    """Wall and own CPU seconds of one run of argv. The CPU time is the
    process's alone, read from /proc/PID/schedstat while it is a zombie: the
    scheduler's nanoseconds on the CPU, where the tick counts of /proc/PID/stat
    have 10 ms steps; the engine processes it reaped are left out."""
    t0 = time.perf_counter()
    proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    wall = time.perf_counter() - t0
    with open("/proc/%d/schedstat" % proc.pid) as f:
        cpu = int(f.read().split()[0]) / 1e9
    if proc.wait() != 0:
        sys.exit("failed: %s" % argv)
    return wall, cpu


def flat_project(services, chain=False, volumes=False):
    """`services` busybox services on the host network, outside a pod, so that
    each costs the tool one engine call; `chain`: each depends on the one
    before; `volumes`: each has a named volume of its own."""
    lines = ["x-zorvan:", "  in_pod: false", "services:"]
    for i in range(services):
        lines += ["  s%02d:" % i, "    image: busybox", "    network_mode: host"]
        if chain and i:
            lines += ["    depends_on: [s%02d]" % (i - 1)]
        if volumes:
            lines += ["    volumes: [data%02d:/data]" % i]
    if volumes:
        lines += ["volumes:"] + ["  data%02d: {}" % i for i in range(services)]
    return "\n".join(lines) + "\n"


def peak_kib(cmd, status=0):
    """Peak resident memory of cmd in KiB; ends the script when cmd exits
    with another status than `status`."""
    # GNU time forks from a small process: measuring from here would count the
    # interpreter's pages, which a child keeps in its peak until it execs.
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != status:
        sys.exit(f"{' '.join(cmd)} ended with status {r.returncode}: {r.stderr}")
    return int(r.stderr.strip().splitlines()[-1])


def set_section(name, block):
    """Puts `block` (which begins with <!-- name --> and ends with
    <!-- /name -->) in place of that section of bench/README.md, or at its
    end when the section is new."""
    path = os.path.join(HERE, "README.md")
    text = open(path).read() if os.path.exists(path) else "# Benchmarks\n"
    pattern = re.compile(rf"<!-- {re.escape(name)} -->.*?<!-- /{re.escape(name)} -->", re.S)
    # A function as the replacement keeps backslashes in the block literal.
    if pattern.search(text):
        text = pattern.sub(lambda m: block, text)
    else:
        text = text.rstrip() + "\n\n" + block + "\n"
    with open(path, "w") as f:
        f.write(text)
