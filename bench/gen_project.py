#!/usr/bin/env python3
"""Writes a compose project of N services into a directory: each service runs
an image, every tenth depends on the one before it, and one named volume and
one network are shared, so up -d exercises the volume and network checks."""
import os
import sys


def main():
    count, out_dir = int(sys.argv[1]), sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    lines = ["services:"]
    for i in range(count):
        lines += [f"  s{i:05d}:", "    image: docker.io/library/busybox:latest",
                  '    command: ["sleep", "3600"]', "    networks: [back]"]
        if i % 10 == 9:
            lines += [f"    depends_on: [s{i - 1:05d}]", "    volumes: [\"data:/data\"]"]
    lines += ["volumes:", "  data: {}", "networks:", "  back: {}", ""]
    with open(os.path.join(out_dir, "compose.yaml"), "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
