#!/usr/bin/env bash
# Times whole runs of the programs against their floors, the two in turn (A B A B ...), and prints
# each side's median wall time, the median of the pairwise ratios and the program's peak memory.
#
# Usage: bench/compare.sh [-b BUILD_DIR] [-n RUNS] [-s "SIZES"] [-d "DISTRIBUTIONS"] [OPERATION ...]
#   OPERATION  merit (menu choice 7 against merit_floor writing the merit file),
#              report (admission-report merit science --format csv against merit_floor to stdout),
#              listing (menu choice 6 against listing_floor),
#              allotment (menu choice 3 with a criteria file against allotment_floor),
#              offers (a first round of admission-offers against offers_floor);
#              all five when none is named
#   defaults   -b build-release -n 5 -s "1000000 10000000" -d "uniform tied adversarial distinct shuffled"
# The record files are made once with make_records in ${ADMISSION_BENCH_DATA:-/tmp/admission-bench}.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build-release
runs=5
sizes="1000000 10000000"
distributions="uniform tied adversarial distinct shuffled"
while getopts "b:n:s:d:" option; do
  case $option in
    b) build=$OPTARG ;;
    n) runs=$OPTARG ;;
    s) sizes=$OPTARG ;;
    d) distributions=$OPTARG ;;
    *) sed -n '4,12p' "$0" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
operations=${*:-merit report listing allotment offers}
build=$(cd "$build" && pwd)
data=${ADMISSION_BENCH_DATA:-/tmp/admission-bench}
for program in admission admission-report admission-offers bench/make_records bench/merit_floor \
               bench/listing_floor bench/allotment_floor bench/offers_floor; do
  [ -x "$build/$program" ] || { echo "compare.sh: no $build/$program; build $build first" >&2; exit 2; }
done
[ -x /usr/bin/time ] || { echo "compare.sh: /usr/bin/time is missing (Debian package time)" >&2; exit 2; }

# The folder for one data set, with FILE made by make_records if it is not there yet.
folder_for() {  # NAME FILE COUNT DISTRIBUTION
  local folder=$data/$1
  mkdir -p "$folder"
  if [ ! -s "$folder/$2" ]; then
    "$build/bench/make_records" "$folder/$2.part" "$3" "$4" && mv "$folder/$2.part" "$folder/$2"
  fi
  echo "$folder"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# Runs COMMAND (a shell command) in FOLDER once; prints "seconds peak_kib".
run_once() {  # FOLDER COMMAND
  local start end
  start=$EPOCHREALTIME
  (cd "$1" && /usr/bin/time -f %M -o "$1/.peak" sh -c "$2" >/dev/null 2>&1) || true
  end=$EPOCHREALTIME
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.6f", b - a }') $(tail -n 1 "$1/.peak")"
}

# One warm-up of each, then RUNS pairs; prints the table row.
compare() {  # LABEL COUNT FOLDER PROGRAM_COMMAND FLOOR_COMMAND
  local a b pa=() pb=() ratios=() peaks=()
  run_once "$3" "$4" >/dev/null
  run_once "$3" "$5" >/dev/null
  for ((k = 0; k < runs; ++k)); do
    read -r a peak < <(run_once "$3" "$4")
    read -r b _ < <(run_once "$3" "$5")
    pa+=("$a") pb+=("$b") peaks+=("$peak")
    ratios+=("$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.4f", a / b }')")
  done
  local ma mb mr mp
  ma=$(printf '%s\n' "${pa[@]}" | median)
  mb=$(printf '%s\n' "${pb[@]}" | median)
  mr=$(printf '%s\n' "${ratios[@]}" | median)
  mp=$(printf '%s\n' "${peaks[@]}" | median)
  awk -v l="$1" -v n="$2" -v a="$ma" -v b="$mb" -v r="$mr" -v p="$mp" 'BEGIN {
    printf "%-28s %9d %9.3f s %9.3f s %7.2f %9.1f MB %6.1f B/record\n", l, n, a, b, r, p * 1024 / 1e6, p * 1024 / n }'
}

printf '%-28s %9s %11s %11s %7s %12s %15s\n' operation records program floor ratio "peak" "peak/record"
for operation in $operations; do
  for count in $sizes; do
    case $operation in
      merit | report)
        for distribution in $distributions; do
          folder=$(folder_for "$distribution-$count" elig_sc "$count" "$distribution")
          if [ "$operation" = merit ]; then
            printf '1\n7\n1\nn\n8\n0\n' >"$folder/merit.input"
            compare "merit list, $distribution" "$count" "$folder" \
              "exec '$build/admission' <merit.input" "exec '$build/bench/merit_floor' elig_sc sell_sc"
          else
            compare "report merit csv, $distribution" "$count" "$folder" \
              "exec '$build/admission-report' merit science --format csv" \
              "exec '$build/bench/merit_floor' elig_sc -"
          fi
        done
        ;;
      listing)
        folder=$(folder_for "register-$count" student "$count" uniform)
        [ -s "$folder/listing.input" ] ||
          { printf '1\n6\n'; head -c "$count" /dev/zero | tr '\0' y; printf '\n8\n0\n'; } >"$folder/listing.input"
        compare "register listing" "$count" "$folder" \
          "exec '$build/admission' <listing.input" "exec '$build/bench/listing_floor' student"
        ;;
      allotment)
        folder=$(folder_for "register-$count" student "$count" uniform)
        # Science 60, Commerce 50, Arts 45, and seats: about half of the applicants are granted.
        printf '\074\0\0\0\062\0\0\0\055\0\0\0\050\0\0\0\043\0\0\0\036\0\0\0' >"$folder/criteria"
        printf '1\n3\n8\n0\n' >"$folder/allotment.input"
        compare "allotment, criteria file" "$count" "$folder" \
          "exec '$build/admission' <allotment.input" "exec '$build/bench/allotment_floor'"
        ;;
      offers)
        for distribution in $distributions; do
          folder=$(folder_for "register-$distribution-$count" student "$count" "$distribution")
          # Requirements 60, 50 and 45, and a tenth of the applicants' seats in each stream.
          seats=$((count / 10))
          printf '\074\0\0\0\062\0\0\0\055\0\0\0' >"$folder/criteria"
          for _ in 1 2 3; do printf "$(printf '\\%03o\\%03o\\%03o\\%03o' $((seats & 255)) $((seats >> 8 & 255)) \
            $((seats >> 16 & 255)) $((seats >> 24 & 255)))" >>"$folder/criteria"; done
          compare "offers round, $distribution" "$count" "$folder" \
            "rm -f offers && exec '$build/admission-offers' round" "exec '$build/bench/offers_floor' student sorted"
        done
        ;;
      *) echo "compare.sh: unknown operation $operation" >&2; exit 2 ;;
    esac
  done
done
