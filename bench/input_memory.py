#!/usr/bin/env python3
"""Peak resident memory of `config` over compose files of 4 MiB, the largest
size the tool promises to read in under 256 MiB, in shapes that stress the
reader differently. Exits non-zero when a shape goes over the bound.

usage: input_memory.py TOOL WORKDIR
Rewrites the "input-memory" section of bench/README.md.
"""
import os
import subprocess
import sys

from benchlib import peak_kib, set_section

SIZE = 4 << 20
BOUND_KIB = 256 << 10


def realistic(path):
    # bench/gen_compose.py, as many services as fit in the size.
    here = os.path.dirname(os.path.abspath(__file__))
    one = len(subprocess.run([sys.executable, os.path.join(here, "gen_compose.py"), "1000"],
                             capture_output=True, check=True).stdout)
    n = SIZE * 1000 // one + 1
    text = b""
    while not text or len(text) > SIZE:
        n -= 1
        text = subprocess.run([sys.executable, os.path.join(here, "gen_compose.py"), str(n)],
                              capture_output=True, check=True).stdout
    open(path, "wb").write(text)
    return f"{n:,} realistic services"


def long_text(path):
    head = "services:\n  web:\n    image: x\n    command: "
    open(path, "w").write(head + "a" * (SIZE - len(head) - 1) + "\n")
    return "one text of 4 MiB"


def short_items(path):
    head = "services:\n  web:\n    image: x\n    x-items: ["
    count = (SIZE - len(head) - 2) // 3
    open(path, "w").write(head + ", ".join(["a"] * count) + "]\n")
    return f"{count:,} one-letter list items"


def small_maps(path):
    head = "services:\n  web:\n    image: x\n    x-maps:\n"
    entry = "    - {a: 1}\n"
    open(path, "w").write(head + entry * ((SIZE - len(head)) // len(entry)))
    return f"{(SIZE - len(head)) // len(entry):,} one-key maps"


def main():
    tool, work = sys.argv[1], sys.argv[2]
    lines = ["<!-- input-memory -->", "",
             "| compose file (4 MiB) | peak RSS | bound |", "|---|---|---|"]
    over = False
    for shape in (realistic, long_text, short_items, small_maps):
        path = os.path.join(work, shape.__name__ + ".yaml")
        what = shape(path)
        kib = peak_kib([tool, "--dry-run", "-f", path, "config"])
        over |= kib > BOUND_KIB
        lines.append(f"| {what} | {kib / 1024:.1f} MiB | {'over' if kib > BOUND_KIB else 'under'} 256 MiB |")
    lines += ["", "<!-- /input-memory -->"]
    block = "\n".join(lines)
    print(block)
    set_section("input-memory", block)
    sys.exit(1 if over else 0)


if __name__ == "__main__":
    main()
