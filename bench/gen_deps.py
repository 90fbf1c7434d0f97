#!/usr/bin/env python3
"""Writes a compose file of N minimal services to standard output, whose
depends_on form SHAPE: "none" (no dependencies), "ring" (each service on the
next, the last on the first) or "clique" (each service on every other).

usage: gen_deps.py SHAPE N
"""
import sys


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("none", "ring", "clique") or not sys.argv[2].isdigit():
        sys.exit("usage: gen_deps.py none|ring|clique N")
    shape, n = sys.argv[1], int(sys.argv[2])
    out = ["services:"]
    for i in range(n):
        out.append(f"  s{i}:")
        out.append("    image: busybox")
        if shape == "ring":
            out.append(f"    depends_on: [s{(i + 1) % n}]")
        elif shape == "clique":
            out.append("    depends_on: [" + ", ".join(f"s{j}" for j in range(n) if j != i) + "]")
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
