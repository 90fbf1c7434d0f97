#!/bin/sh
# Usage: bench/compare_outputs.sh OLD_BIN NEW_BIN [BUILD_DIR]
#
# Runs two builds of zorvan-compose over the same projects and fails on any
# byte of difference in stdout, stderr or exit status: the check that a
# restructuring of the code changed no behaviour. The projects are the
# benchmark's generated ones (10 to 5,000 services) and every project under
# examples/; the commands are `config`, `config --services`,
# `config --no-normalize` and `--verbose --dry-run up -d`. The small projects
# (examples/ and bench/compare_project, whose services build and depend on
# each other) also go through dry runs of the commands that call one another
# (up, build, run, down, stop), one engine call at a time (--parallel 1), as
# calls at once may be logged in either order (the larger projects' `up`
# logs are compared as sorted lines for that reason). Once, outside any project: the main help, the
# help of every command and the three completion scripts.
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
small=""
for dir in "$root"/examples/*/; do
  projects="$projects ${dir%/}"
  small="$small ${dir%/}"
done
# Its builds run at once, so it comes only with --parallel 1.
small="$small $root/bench/compare_project"

run_one() {  # $1: output file stem, $2: directory, $3: words
  # shellcheck disable=SC2086  # the words are split on purpose
  (cd "$2" && "$work/bin/zorvan-compose" --zorvan-path "$engine" $3 \
     >"$1.stdout" 2>"$1.stderr"; echo $? >"$1.status") || true
  echo "$(basename "$2"): $3" >"$1.command"
  # Without --parallel 1 independent services start at once, and their log
  # lines interleave differently from run to run of one build: compared as a
  # sorted set of lines.
  case "$3" in
    *"--parallel 1"*) ;;
    *up*) LC_ALL=C sort -o "$1.stderr" "$1.stderr" ;;
  esac
}

run_all() {  # $1: binary, $2: output directory
  cp "$1" "$work/bin/zorvan-compose"
  for dir in $projects; do
    name=$(basename "$dir")
    i=0
    while IFS= read -r words; do
      i=$((i + 1))
      run_one "$2/$name.$i" "$dir" "$words"
    done <<EOF
config
config --services
config --no-normalize
--verbose --dry-run up -d
EOF
  done
  for dir in $small; do
    name=$(basename "$dir")
    last=$(cd "$dir" && "$work/bin/zorvan-compose" config --services | tail -n 1)
    i=10
    while IFS= read -r words; do
      i=$((i + 1))
      run_one "$2/$name.$i" "$dir" "$words"
    done <<EOF
--verbose --parallel 1 --dry-run up -d --build --remove-orphans -V
--verbose --parallel 1 --dry-run up -d --no-build --force-recreate $last
--verbose --parallel 1 --dry-run up -d --no-deps -t 3 $last
--verbose --parallel 1 --dry-run build --no-cache --build-arg X=1
--verbose --parallel 1 --dry-run run --name one -T --rm $last true
--verbose --parallel 1 --dry-run run --build --name one -d --no-deps $last
--verbose --parallel 1 --dry-run down -v --remove-orphans
--verbose --parallel 1 --dry-run down -t 5 $last
--verbose --parallel 1 --dry-run stop
--verbose --parallel 1 --dry-run restart -t 0 $last
EOF
  done
  i=0
  for words in --help help "completion bash" "completion zsh" "completion fish"; do
    i=$((i + 1))
    run_one "$2/cli.$i" "$work" "$words"
  done
  for cmd in $("$work/bin/zorvan-compose" --help | sed -n 's/^    \([a-z]\{1,\}\)  .*/\1/p'); do
    run_one "$2/cli.$cmd" "$work" "$cmd --help"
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
