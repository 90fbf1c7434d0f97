#!/usr/bin/env python3
"""Turns the JSON of bench/alternate.c into a table row set in bench/README.md.

usage: record.py SECTION RESULTS.json
The first command of the results is the floor; every other command is reported
with its median and its ratio to the floor's median, and with its fastest run
and the ratio of the fastest runs: on a shared machine whose speed shifts
during a run, the fastest runs of both compare like with like.
"""
import json
import sys

from benchlib import set_section


def main():
    section, export = sys.argv[1], sys.argv[2]
    results = json.load(open(export))["results"]
    floor = results[0]
    lines = [f"<!-- {section} -->", "",
             "| command | median | ratio to floor | fastest | ratio of fastest |",
             "|---|---|---|---|---|"]
    for r in results:
        ratio = r["median"] / floor["median"]
        fastest = r["min"] / floor["min"]
        lines.append(f"| `{r['command']}` | {r['median'] * 1000:.2f} ms | {ratio:.2f}x "
                     f"| {r['min'] * 1000:.2f} ms | {fastest:.2f}x |")
    lines += ["", f"<!-- /{section} -->"]
    block = "\n".join(lines)
    print(block)
    set_section(section, block)


if __name__ == "__main__":
    main()
