#!/bin/bash
# Runs clang-tidy, with the checks of .clang-tidy, over every .cpp file under src/; fails on any finding.
# Usage: scripts/run-clang-tidy.sh [BUILD_DIR]    (default: build)
# BUILD_DIR must be configured with the tests on (the default), so that compile_commands.json holds
# the unit tests under src/ too. The clang-tidy to use can be named in CLANG_TIDY.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
clang_tidy=${CLANG_TIDY:-clang-tidy}
command -v "$clang_tidy" >/dev/null || { echo "run-clang-tidy: $clang_tidy not found (package clang-tidy)" >&2; exit 2; }
database=$build/compile_commands.json
[ -f "$database" ] || { echo "run-clang-tidy: no $database; configure first: cmake -S . -B $build" >&2; exit 2; }

mapfile -t files < <(git ls-files -- 'src/*.cpp')
[ ${#files[@]} -gt 0 ] || { echo "run-clang-tidy: no .cpp files under src/" >&2; exit 2; }
for file in "${files[@]}"; do
  grep -qF "\"$PWD/$file\"" "$database" ||
    { echo "run-clang-tidy: $file is not in $database (configure with -DADMISSION_TESTS=ON)" >&2; exit 2; }
done

# One clang-tidy per file, in parallel; a file's findings are printed together.
export clang_tidy build
printf '%s\0' "${files[@]}" |
  xargs -0 -n 1 -P "$(nproc)" bash -c \
    'out=$("$clang_tidy" -p "$build" --quiet --warnings-as-errors="*" "$1" 2>&1) || { printf "%s\n" "$out"; exit 1; }' _ ||
  { echo "run-clang-tidy: findings above" >&2; exit 1; }
echo "run-clang-tidy: ${#files[@]} files clean"
