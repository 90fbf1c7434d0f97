#!/usr/bin/env python3
"""Runs `zorvan-compose kube` on every project under tests/kube/fixtures and
examples/, as one stream and as a directory of one file per object, then checks
each document of the output, and each file, against the Kubernetes API schema with validate.mjs (the npm package kubernetes-models, installed here
from package-lock.json by `npm ci` when node_modules is missing or older than
the lock file).

usage: validate_fixtures.py TOOL
"""
import glob
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def ensure_node_modules():
    lock = os.path.join(HERE, "package-lock.json")
    installed = os.path.join(HERE, "node_modules", ".package-lock.json")
    if os.path.exists(installed) and os.path.getmtime(installed) >= os.path.getmtime(lock):
        return
    r = subprocess.run(["npm", "ci", "--no-audit", "--no-fund"], cwd=HERE)
    if r.returncode != 0:
        sys.exit("npm ci failed in %s (node and npm come from scripts/install-deps)" % HERE)


def main():
    tool = os.path.abspath(sys.argv[1])
    ensure_node_modules()
    projects = sorted(glob.glob(os.path.join(HERE, "fixtures", "*", "compose.yaml")) +
                      glob.glob(os.path.join(ROOT, "examples", "*", "compose.yaml")))
    if not projects:
        sys.exit("no projects found")
    # No engine on the search path: `kube` must not need one.
    env = dict(os.environ, PATH="/usr/bin:/bin")
    env = {k: v for k, v in env.items() if not k.startswith(("COMPOSE_", "ZORVAN_"))}
    with tempfile.TemporaryDirectory() as out:
        files = []
        for compose in projects:
            name = os.path.basename(os.path.dirname(compose))
            path = os.path.join(out, name + ".yaml")
            r = subprocess.run([tool, "-f", compose, "kube", "-o", path], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                sys.exit("kube failed for %s (status %d):\n%s" % (compose, r.returncode, r.stderr))
            files.append(path)
            folder = os.path.join(out, name) + "/"
            r = subprocess.run([tool, "-f", compose, "kube", "-o", folder], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if r.returncode != 0:
                sys.exit("kube -o DIR/ failed for %s (status %d):\n%s"
                         % (compose, r.returncode, r.stderr))
            files += sorted(os.path.join(folder, n) for n in os.listdir(folder))
        r = subprocess.run(["node", os.path.join(HERE, "validate.mjs"), *files])
        sys.exit(r.returncode)


if __name__ == "__main__":
    main()
