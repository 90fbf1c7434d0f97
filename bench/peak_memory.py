#!/usr/bin/env python3
"""Peak resident memory of `config` per generated project size.

usage: peak_memory.py TOOL WORKDIR N...
Runs `TOOL --dry-run -f WORKDIR/compose-N.yaml config` once per N and prints
the peak RSS, the peak per service and what each service beyond the previous
size added (the fixed cost of the process left out); also rewrites the
"memory" section of bench/README.md.
"""
import sys

from benchlib import peak_kib, set_section


def main():
    tool, work, sizes = sys.argv[1], sys.argv[2], sys.argv[3:]
    lines = ["<!-- memory -->", "",
             "| services | peak RSS | per service | per service added since the row above |",
             "|---|---|---|---|"]
    before = None
    for n in sizes:
        kib = peak_kib([tool, "--dry-run", "-f", f"{work}/compose-{n}.yaml", "config"])
        added = f"{(kib - before[1]) / (int(n) - before[0]):.2f} KiB" if before else "-"
        lines.append(f"| {n} | {kib / 1024:.1f} MiB | {kib / int(n):.2f} KiB | {added} |")
        before = (int(n), kib)
    lines += ["", "<!-- /memory -->"]
    block = "\n".join(lines)
    print(block)
    set_section("memory", block)


if __name__ == "__main__":
    main()
