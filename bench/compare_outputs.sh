#!/bin/sh
# Usage: bench/compare_outputs.sh OLD_BIN NEW_BIN [BUILD_DIR]
#
# Runs two builds of zorvan-compose over the same projects and fails on any
# byte of difference in stdout, stderr or exit status: the check that a
# restructuring of the code changed no behaviour. The projects are the
# benchmark's generated ones (10 to 5,000 services) and every project under
# examples/; the commands are `config`, `config --services`,
# `config --no-normalize` and `--verbose --dry-run up -d`.
#
# A dry run still asks the engine questions; both builds ask the no-op engine
# of the benchmarks (BUILD_DIR/noop_engine, BUILD_DIR defaults to build), so
# the answers are the same for both. Each binary runs from the same path, so a
# message that names the program reads alike.
set -eu
[ $# -ge 2 ] || { echo "usage: $0 OLD_BIN NEW_BIN [BUILD_DIR]" >&2; exit 2; }
root=$(cd "$(dirname "$0")/.." && pwd)
old=$(realpath "$1")
new=$(realpath "$2")
build=$(realpath "${3:-$root/build}")
engine=$build/noop_engine
[ -x "$engine" ] || { echo "no engine stand-in at $engine (build first)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/out/old" "$work/out/new"

# One directory per project, so the project name and paths are the same for
# both runs.
projects=""
for n in ${SIZES:-10 100 1000 5000}; do
  mkdir -p "$work/gen-$n"
  python3 "$root/bench/gen_compose.py" "$n" > "$work/gen-$n/compose.yaml"
  projects="$projects $work/gen-$n"
done
for dir in "$root"/examples/*/; do
  projects="$projects ${dir%/}"
done

run_all() {  # $1: binary, $2: output directory
  cp "$1" "$work/bin/zorvan-compose"
  for dir in $projects; do
    name=$(basename "$dir")
    i=0
    while IFS= read -r words; do
      i=$((i + 1))
      out="$2/$name.$i"
      # shellcheck disable=SC2086  # the words are split on purpose
      (cd "$dir" && "$work/bin/zorvan-compose" --zorvan-path "$engine" $words \
         >"$out.stdout" 2>"$out.stderr"; echo $? >"$out.status") || true
      echo "$name: $words" >"$out.command"
    done <<EOF
config
config --services
config --no-normalize
--verbose --dry-run up -d
EOF
  done
}

run_all "$old" "$work/out/old"
run_all "$new" "$work/out/new"

status=0
for f in "$work"/out/old/*.command; do
  base=$(basename "$f" .command)
  for part in stdout stderr status; do
    if ! cmp -s "$work/out/old/$base.$part" "$work/out/new/$base.$part"; then
      echo "DIFFERENT $part: $(cat "$f")"
      diff "$work/out/old/$base.$part" "$work/out/new/$base.$part" | head -20 | cut -c1-300
      echo "... last lines, old then new:"
      tail -n 2 "$work/out/old/$base.$part" | cut -c1-300
      tail -n 2 "$work/out/new/$base.$part" | cut -c1-300
      status=1
    fi
  done
done
count=$(ls "$work"/out/old/*.command | wc -l)
if [ $status -eq 0 ]; then
  echo "same bytes: $count runs (stdout, stderr, status)"
fi
exit $status
