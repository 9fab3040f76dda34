#!/bin/bash
# Checks that every tracked C++ file is formatted as .clang-format says; lists each file that is not.
# Usage: scripts/check-format.sh [--fix]    (--fix reformats the files in place instead)
# The clang-format to use can be named in CLANG_FORMAT (default: clang-format).
set -euo pipefail
cd "$(dirname "$0")/.."
clang_format=${CLANG_FORMAT:-clang-format}
command -v "$clang_format" >/dev/null || { echo "check-format: $clang_format not found (package clang-format)" >&2; exit 2; }

mapfile -t files < <(git ls-files -- '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "check-format: no C++ files tracked" >&2; exit 2; }

if [ "${1:-}" = --fix ]; then
  "$clang_format" -i -- "${files[@]}"
  exit 0
fi
if "$clang_format" --dry-run --Werror -- "${files[@]}"; then
  echo "check-format: ${#files[@]} files formatted"
else
  echo "check-format: files above need formatting; scripts/check-format.sh --fix reformats them" >&2
  exit 1
fi
