#!/usr/bin/env python3
"""Runs a command and prints its wall time and the CPU time of the command's
own process (user + system, without its children), in microseconds.

The CPU time is read from /proc/<pid>/stat while the process is a zombie
(waitid with WNOWAIT), after it has reaped every child of its own, so the
engine processes it started are not counted: what remains is the tool."""
import os
import subprocess
import sys
import time


def main():
    ticks = os.sysconf("SC_CLK_TCK")
    devnull = subprocess.DEVNULL
    t0 = time.perf_counter()
    proc = subprocess.Popen(sys.argv[1:], stdout=devnull, stderr=devnull)
    os.waitid(os.P_PID, proc.pid, os.WEXITED | os.WNOWAIT)
    wall = time.perf_counter() - t0
    with open("/proc/%d/stat" % proc.pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    own = (int(fields[11]) + int(fields[12])) / ticks  # utime, stime
    status = proc.wait()
    if status != 0:
        sys.exit("command failed with status %d: %s" % (status, sys.argv[1:]))
    print(int(wall * 1e6), int(own * 1e6))


if __name__ == "__main__":
    main()
