#!/usr/bin/env python3
"""Writes tools/startup.order: the functions of the executable that a start
runs, for the linker to place side by side (see CMakeLists.txt).

usage: tools/startup_order.py BUILD_DIR

Runs the built executable under callgrind (valgrind) for a few short commands
and lists, by symbol name, every function of the executable itself that ran:
first those of `--dry-run version` (the bare start: parsing, the registry, the
engine runner, exit), then those that `config` of the demo project adds
(reading and normalising a project). A function missing from the list still
works; it only costs a page fault of its own when a start reaches it. Run it
again after a change that moves the start-up path.
"""
import bisect
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tools", "startup.order")
DEMO = os.path.join(ROOT, "examples", "demo", "compose.yaml")

def text_symbols(binary):
    """The executable's code symbols by address, as (addresses, names)."""
    out = subprocess.run(["nm", "-n", "--defined-only", binary], capture_output=True, text=True,
                         check=True).stdout
    addrs, names = [], []
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwW":
            addrs.append(int(parts[0], 16))
            names.append(parts[2])
    return addrs, names


def functions_run(binary, symbols, args):
    """The symbols of the executable whose code ran, in the order callgrind
    lists them. Executed instructions are looked up in the symbol table
    rather than taken from callgrind's function names, which leave out the
    split-off parts of functions (NAME.cold) that a common path may run."""
    addrs, names = symbols
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--dump-instr=yes", "--compress-pos=no",
                        "--compress-strings=no", "--callgrind-out-file=" + out, binary, *args],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, cwd=tmp)
        found, obj = [], None
        with open(out) as f:
            for line in f:
                if line.startswith("ob="):
                    obj = line[3:].strip()
                elif obj == binary and line.startswith("0x"):
                    i = bisect.bisect_right(addrs, int(line.split()[0], 16)) - 1
                    if i >= 0:
                        found.append(names[i])
        return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.realpath(os.path.join(sys.argv[1], "zorvan-compose"))
    symbols = text_symbols(binary)
    order, seen = [], set()
    for args in (["--dry-run", "version"], ["-f", DEMO, "config"]):
        for name in functions_run(binary, symbols, args):
            if name not in seen:
                seen.add(name)
                order.append(name)
    with open(OUT, "w") as f:
        f.write("".join(name + "\n" for name in order))
    print(f"{OUT}: {len(order)} functions")


if __name__ == "__main__":
    main()
