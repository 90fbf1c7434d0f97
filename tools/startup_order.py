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
import os
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "tools", "startup.order")
DEMO = os.path.join(ROOT, "examples", "demo", "compose.yaml")

# Run before and after main, from the C runtime's start files; callgrind sees
# them without names.
RUNTIME = ["_start", "deregister_tm_clones", "register_tm_clones", "__do_global_dtors_aux",
           "frame_dummy"]


def functions_run(binary, args):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "callgrind.out")
        subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--compress-strings=no",
                        "--callgrind-out-file=" + out, binary, *args],
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, check=True, cwd=tmp)
        names, obj = [], None
        with open(out) as f:
            for line in f:
                if line.startswith("ob="):
                    obj = line[3:].strip()
                elif line.startswith("fn=") and obj == binary:
                    name = line[3:].strip()
                    if not name.startswith("0x"):
                        names.append(name)
        return names


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    binary = os.path.realpath(os.path.join(sys.argv[1], "zorvan-compose"))
    order = list(RUNTIME)
    for args in (["--dry-run", "version"], ["-f", DEMO, "config"]):
        for name in functions_run(binary, args):
            if name not in order:
                order.append(name)
    with open(OUT, "w") as f:
        f.write("".join(name + "\n" for name in order))
    print(f"{OUT}: {len(order)} functions")


if __name__ == "__main__":
    main()
