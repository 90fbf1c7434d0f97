#!/usr/bin/env python3
"""Peak resident memory of `config` over compose files of 4 MiB, the largest
size the tool promises to read in under 256 MiB, in shapes that stress the
reader differently, and over small projects that amplify through include and
extends. Exits non-zero when a shape goes over the bound.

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


def include_doubling(path):
    # Each level names the next twice: refused at once now, 2^levels reads before.
    levels = 18
    stem = path[:-len(".yaml")]
    for k in range(levels):
        open(f"{stem}-{k}.yaml" if k else path, "w").write(
            f"include: [{os.path.basename(stem)}-{k + 1}.yaml, ./{os.path.basename(stem)}-{k + 1}.yaml]\n")
    open(f"{stem}-{levels}.yaml", "w").write("services:\n  web:\n    image: x\n")
    return f"include doubling, {levels} levels"


def include_diamonds(path):
    # Two files at each level include the next level's one: merged once each.
    levels = 18
    stem = path[:-len(".yaml")]
    base = os.path.basename(stem)
    for k in range(levels):
        open(f"{stem}-{k}.yaml" if k else path, "w").write(
            f"include: [{base}-l{k}.yaml, {base}-r{k}.yaml]\n")
        for side in "lr":
            open(f"{stem}-{side}{k}.yaml", "w").write(
                f"include: [{base}-{k + 1}.yaml]\nx-{side}{k}: 1\n")
    open(f"{stem}-{levels}.yaml", "w").write("services:\n  web:\n    image: x\n")
    return f"include diamonds, {levels} levels"


def extends_chain(path):
    links = 8000
    text = ["services:\n  s0:\n    image: x\n    environment: {E0: v}\n"]
    text += [f"  s{i}:\n    extends: s{i - 1}\n    environment: {{E{i}: v}}\n"
             for i in range(1, links)]
    open(path, "w").write("".join(text))
    return f"extends chain of {links:,} links, one entry each"


def main():
    tool, work = sys.argv[1], sys.argv[2]
    lines = ["<!-- input-memory -->", "",
             "| compose input (at most 4 MiB) | peak RSS | bound |", "|---|---|---|"]
    over = False
    for shape in (realistic, long_text, short_items, small_maps, include_doubling,
                  include_diamonds, extends_chain):
        path = os.path.join(work, shape.__name__ + ".yaml")
        what = shape(path)
        # These two are refused with a clear error, which must come before
        # the memory runs out.
        refused = shape in (include_doubling, extends_chain)
        kib = peak_kib([tool, "--dry-run", "-f", path, "config"], status=1 if refused else 0)
        if refused:
            what += " (refused)"
        over |= kib > BOUND_KIB
        lines.append(f"| {what} | {kib / 1024:.1f} MiB | {'over' if kib > BOUND_KIB else 'under'} 256 MiB |")
    lines += ["", "<!-- /input-memory -->"]
    block = "\n".join(lines)
    print(block)
    set_section("input-memory", block)
    sys.exit(1 if over else 0)


if __name__ == "__main__":
    main()
