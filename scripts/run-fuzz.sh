#!/usr/bin/env bash
# Builds the menu fuzz target with clang into build-fuzz and fuzzes it for SECONDS seconds on a copy
# of fuzz/corpus. Fails on any crash, sanitizer report, leak or hang (an input running over 5 s).
# Usage: scripts/run-fuzz.sh SECONDS
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-}"
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "usage: scripts/run-fuzz.sh SECONDS" >&2
  exit 2
fi

cmake -S . -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo -DADMISSION_FUZZ=ON \
  -DADMISSION_TESTS=OFF -DADMISSION_BENCHMARKS=OFF >/dev/null
cmake --build build-fuzz --target menu_fuzzer -j "$(nproc)"

# The seed corpus in the source tree stays as it is; new inputs go to a copy.
# Absolute: the target moves into a temporary folder of its own before it reads them.
corpus="$PWD/build-fuzz/corpus"
artifacts="$PWD/build-fuzz/artifacts"
rm -rf "$corpus"
mkdir -p "$corpus" "$artifacts"
cp fuzz/corpus/* "$corpus/"

ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}" UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}" \
  build-fuzz/menu_fuzzer -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
  -artifact_prefix="$artifacts/" "$corpus"
