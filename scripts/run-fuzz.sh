#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and fuzzes each for SECONDS seconds on a copy of
# its seed corpus: menu (the whole menu dialogue, fuzz/corpus) and csv (the CSV reader and the
# applicant rows of admission-import, fuzz/csv_corpus). Fails on any crash, sanitizer report, leak
# or hang (an input running over 5 s). Each target runs in FUZZ_WORKERS processes at once (libFuzzer's
# -fork; default all the processors but one, at most 16), and the inputs a second of all of them are
# printed.
# Usage: scripts/run-fuzz.sh SECONDS [menu] [csv]    (both when none is named)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/run-fuzz.sh SECONDS [menu] [csv]" >&2
  exit 2
fi
shift
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(menu csv)
for target in "${targets[@]}"; do
  case $target in
    menu | csv) ;;
    *) echo "run-fuzz: unknown target '$target' (menu or csv)" >&2; exit 2 ;;
  esac
done

processors=$(nproc)
# The fuzzing is all that runs while it runs; one processor is left for the rest of the machine.
workers=${FUZZ_WORKERS:-$(( processors - 1 < 1 ? 1 : (processors - 1 > 16 ? 16 : processors - 1) ))}

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADMISSION_FUZZ=ON \
  -DADMISSION_TESTS=OFF -DADMISSION_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target "${targets[@]/%/_fuzzer}" -j "$(nproc)"

for target in "${targets[@]}"; do
  seeds=fuzz/corpus
  [ "$target" = csv ] && seeds=fuzz/csv_corpus
  # The seed corpus in the source tree stays as it is; new inputs go to a copy.
  # Absolute: the menu target moves into a temporary folder of its own before it reads them.
  corpus="$PWD/build-fuzz/corpus-$target"
  artifacts="$PWD/build-fuzz/artifacts-$target"
  rm -rf "$corpus" "$artifacts"
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds"/* "$corpus/"
  echo "== fuzzing $target for $seconds seconds in $workers processes"
  log="$PWD/build-fuzz/fuzz-$target.log"
  started=$(date +%s.%N)
  status=0
  ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    "$PWD/build-fuzz/${target}_fuzzer" -fork="$workers" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$artifacts/" "$corpus" 2>&1 | tee "$log" || status=$?
  ended=$(date +%s.%N)
  # The last count of inputs run, over the whole wall time of the run.
  inputs=$(grep -oE '^#[0-9]+' "$log" | tail -n 1 | tr -d '#')
  awk -v n="${inputs:-0}" -v a="$started" -v b="$ended" -v t="$target" \
    'BEGIN { printf "== %s: %d inputs in %.1f s: %.0f inputs a second\n", t, n, b - a, n / (b - a) }'
  [ "$status" -eq 0 ] || { echo "run-fuzz: $target failed (see $log and $artifacts)" >&2; exit "$status"; }
  [ -z "$(ls -A "$artifacts")" ] || { echo "run-fuzz: $target left artifacts in $artifacts" >&2; exit 1; }
done
