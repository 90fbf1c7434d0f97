#!/usr/bin/env python3
"""Turns a hyperfine JSON export into a table row set in bench/README.md.

usage: record.py SECTION EXPORT.json
The first command of the export is the floor; every other command is reported
with its median and its ratio to the floor's median.
"""
import json
import os
import re
import sys


def main():
    section, export = sys.argv[1], sys.argv[2]
    results = json.load(open(export))["results"]
    floor = results[0]
    lines = [f"<!-- {section} -->", "", "| command | median | ratio to floor |", "|---|---|---|"]
    for r in results:
        ratio = r["median"] / floor["median"]
        lines.append(f"| `{r['command']}` | {r['median'] * 1000:.2f} ms | {ratio:.2f}x |")
    lines += ["", f"<!-- /{section} -->"]
    block = "\n".join(lines)
    print(block)
    path = os.path.join(os.path.dirname(__file__), "README.md")
    text = open(path).read() if os.path.exists(path) else "# Benchmarks\n"
    pattern = re.compile(rf"<!-- {section} -->.*?<!-- /{section} -->", re.S)
    text = pattern.sub(block, text) if pattern.search(text) else text.rstrip() + "\n\n" + block + "\n"
    open(path, "w").write(text)


if __name__ == "__main__":
    main()
