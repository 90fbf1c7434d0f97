#!/usr/bin/env python3
"""Writes a compose file of N minimal services to standard output, whose
depends_on form SHAPE: "none" (no dependencies), "chain" (each service on the
next, the last on none) or "dag" (each service on every later one). Cycles
are a load error, so these are the longest and the densest dependencies a
project can have.

usage: gen_deps.py SHAPE N
"""
import sys


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("none", "chain", "dag") or not sys.argv[2].isdigit():
        sys.exit("usage: gen_deps.py none|chain|dag N")
    shape, n = sys.argv[1], int(sys.argv[2])
    out = ["services:"]
    for i in range(n):
        out.append(f"  s{i}:")
        out.append("    image: busybox")
        if shape == "chain" and i + 1 < n:
            out.append(f"    depends_on: [s{i + 1}]")
        elif shape == "dag" and i + 1 < n:
            out.append("    depends_on: [" + ", ".join(f"s{j}" for j in range(i + 1, n)) + "]")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
