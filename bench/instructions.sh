#!/bin/sh
# Usage: bench/instructions.sh OLD_BIN NEW_BIN [BUILD_DIR]
#
# Instructions that two builds execute (valgrind's callgrind, the tool's own
# process only), the page faults they take and their peak resident memory
# (GNU time, the median of three runs) for `config` and `--dry-run up -d` of
# the realistic generated projects (bench/gen_compose.py, 10 to 1,000
# services) and of every project under examples/, with the ratio NEW/OLD of
# the instructions. These counts hardly depend on what else the machine runs,
# so they compare builds on a loaded machine where times cannot. The dry run
# asks the no-op engine of the benchmarks (BUILD_DIR/noop_engine).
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
projects=""
for n in ${SIZES:-10 100 1000}; do
  mkdir -p "$work/gen-$n"
  python3 "$root/bench/gen_compose.py" "$n" > "$work/gen-$n/compose.yaml"
  projects="$projects $work/gen-$n"
done
for dir in "$root"/examples/*/; do projects="$projects ${dir%/}"; done

count() {  # $1: binary, $2: directory, $3: words; prints the instruction count
  # shellcheck disable=SC2086  # the words are split on purpose
  (cd "$2" && valgrind --tool=callgrind --callgrind-out-file=/dev/null "$1" \
     --zorvan-path "$engine" $3 2>&1 >/dev/null | sed -n 's/.*Collected : *//p')
}

faults_and_peak() {  # as count; prints "faults KiB", the median run of three by faults
  for run in 1 2 3; do
    # shellcheck disable=SC2086
    (cd "$2" && /usr/bin/time -f '%R %M' -o "$work/time" "$1" --zorvan-path "$engine" $3 \
       >/dev/null 2>&1 || true)
    cat "$work/time"
  done | sort -n | sed -n 2p
}

printf '| project | command | instructions old | new | new/old | faults old | new | peak KiB old | new |\n'
printf '|---|---|---:|---:|---:|---:|---:|---:|---:|\n'
for dir in $projects; do
  for words in "config" "--dry-run up -d"; do
    a=$(count "$old" "$dir" "$words")
    b=$(count "$new" "$dir" "$words")
    set -- $(faults_and_peak "$old" "$dir" "$words") $(faults_and_peak "$new" "$dir" "$words")
    printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$(basename "$dir")" "$words" \
      "$a" "$b" "$(python3 -c "print(f'{${b%%[!0-9]*} / ${a%%[!0-9]*}:.3f}')")" "$1" "$3" "$2" "$4"
  done
done
