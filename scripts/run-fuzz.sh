#!/usr/bin/env bash
# Builds the fuzz targets with clang into build-fuzz and fuzzes each for SECONDS seconds on a copy of
# its seed corpus: menu (the whole menu dialogue, fuzz/corpus) and csv (the CSV reader and the
# applicant rows of admission-import, fuzz/csv_corpus). Fails on any crash, sanitizer report, leak
# or hang (an input running over 5 s).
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
  rm -rf "$corpus"
  mkdir -p "$corpus" "$artifacts"
  cp "$seeds"/* "$corpus/"
  echo "== fuzzing $target for $seconds seconds"
  ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
    "build-fuzz/${target}_fuzzer" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$artifacts/" "$corpus"
done
