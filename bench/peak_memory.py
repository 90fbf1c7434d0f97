#!/usr/bin/env python3
"""Peak resident memory of `config` per generated project size.

usage: peak_memory.py TOOL WORKDIR N...
Runs `TOOL --dry-run -f WORKDIR/compose-N.yaml config` once per N and prints
the peak RSS, the peak per service and what each service beyond the previous
size added (the fixed cost of the process left out); also rewrites the
"memory" section of bench/README.md.
"""
import os
import re
import subprocess
import sys


def peak_kib(cmd):
    # GNU time forks from a small process: measuring from here would count the
    # interpreter's pages, which a child keeps in its peak until it execs.
    r = subprocess.run(["/usr/bin/time", "-f", "%M"] + cmd, stdout=subprocess.DEVNULL,
                       stderr=subprocess.PIPE, text=True)
    if r.returncode != 0:
        sys.exit(f"{' '.join(cmd)} failed with status {r.returncode}: {r.stderr}")
    return int(r.stderr.strip().splitlines()[-1])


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
    path = os.path.join(os.path.dirname(__file__), "README.md")
    text = open(path).read()
    pattern = re.compile(r"<!-- memory -->.*?<!-- /memory -->", re.S)
    text = pattern.sub(block, text) if pattern.search(text) else text.rstrip() + "\n\n" + block + "\n"
    open(path, "w").write(text)


if __name__ == "__main__":
    main()
