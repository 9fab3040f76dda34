#!/usr/bin/env bash
# Times admission-import of ROWS applicants (1,000,000 unless given: some 64 MB of CSV as
# admission-report writes it) against the I/O that any all-or-nothing import must do: reading the
# CSV (cat FILE > /dev/null) and writing and syncing its records' 52 bytes a row, in MiB blocks (for a
# million rows, dd bs=1M count=52 conv=fsync). Each is
# run RUNS times, in turn, and the medians of their wall times are printed with their ratio, for an
# empty register and for one that already holds ROWS applicants.
# Usage: bench/import_bench.sh BUILD_DIR [ROWS] [RUNS]
#   BUILD_DIR a Release build (cmake -S . -B build-release -DCMAKE_BUILD_TYPE=Release), with
#   admission-import and bench/make_csv built. The work goes into a temporary folder beside it.
set -euo pipefail

build=$(cd "${1:?usage: bench/import_bench.sh BUILD_DIR [ROWS] [RUNS]}" && pwd)
rows=${2:-1000000}
runs=${3:-5}
import=$build/admission-import
for program in "$import" "$build/bench/make_csv"; do
  [ -x "$program" ] || { echo "import_bench: $program is not built" >&2; exit 2; }
done

work=$(mktemp -d "$build/import-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"
"$build/bench/make_csv" first.csv "$rows"
"$build/bench/make_csv" second.csv "$rows" $((rows + 1))
register_size=$((rows * 52))
blocks=$(((register_size + 999999) / 1000000))
"$import" first.csv >/dev/null
cp student full-register
echo "CSV: $(stat -c %s first.csv) bytes, $rows rows; a register of them: $register_size bytes"

# Wall seconds of one run of the command $2, after the untimed command $1, from the shell's clock.
seconds() {
  local start end
  sh -c "$1"
  start=$(date +%s%N)
  sh -c "$2" >/dev/null
  end=$(date +%s%N)
  awk -v ns=$((end - start)) 'BEGIN { printf "%.3f\n", ns / 1e9 }'
}
median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs the import (after its set-up) and the floor in turn, and prints their medians.
compare() {
  local title=$1 setup=$2 command=$3
  local floor="cat first.csv > /dev/null && dd if=/dev/zero of=floor.out bs=1M count=$blocks conv=fsync status=none"
  local a=() b=()
  seconds "$setup" "$command" >/dev/null  # a warm-up of each
  seconds true "$floor" >/dev/null
  for ((run = 0; run < runs; ++run)); do
    a+=("$(seconds "$setup" "$command")")
    b+=("$(seconds true "$floor")")
  done
  local import_median floor_median
  import_median=$(printf '%s\n' "${a[@]}" | median)
  floor_median=$(printf '%s\n' "${b[@]}" | median)
  awk -v title="$title" -v a="$import_median" -v b="$floor_median" \
    'BEGIN { printf "%-32s import %6.3f s   floor %6.3f s   ratio %.2f\n", title, a, b, a / b }'
}

compare "into an empty register" "rm -f student" "'$import' first.csv"
compare "after a register of $rows" "cp full-register student && sync student" "'$import' second.csv"
