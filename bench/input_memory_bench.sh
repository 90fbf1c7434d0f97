#!/bin/sh
# Peak memory of `config` over 4 MiB compose files of several shapes; fails
# when one goes over 256 MiB.
set -e
build=$1
cd "$(dirname "$0")/.."
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 bench/input_memory.py "$build/zorvan-compose" "$work"
