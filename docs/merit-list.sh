#!/bin/bash
# Makes docs/merit-list.png, the printed Science merit list in the README, with the real programs:
# a register of 80 applicants typed into admission, the criteria entered at choice 1, the
# allotment, the report's HTML page printed by headless Chromium, and its first page as a PNG.
# Usage: docs/merit-list.sh BUILD_DIR   (needs chromium-headless-shell and poppler-utils)
set -euo pipefail
build=$(cd "${1:?usage: docs/merit-list.sh BUILD_DIR}" && pwd)
docs=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

printf 'admin\nboard26\nboard26\n' | "$build/admission-setup" >/dev/null

first=(Asha Ravi Priya Arjun Meera Kabir Zoya Rohan Ishita Dev Ananya Vikram Sara Nikhil Tara Imran)
last=(Rao Kumar Sharma Iyer Menon Das Khan Patel Nair Gupta)
{
  printf '1\n2\n1\n'  # the title pause, then choice 2: a new student file
  seed=7
  for k in $(seq 1 80); do
    seed=$(( (seed * 1103515245 + 12345) % 2147483648 ))
    base=$(( 35 + seed % 61 ))
    printf '%s %s\n%d\n' "${first[seed % 16]}" "${last[(seed / 16) % 10]}" $((100 + k))
    for subject in 1 2 3 4 5; do printf '%d ' $(( base + (seed / (subject * 7)) % 9 - 4 )); done
    printf '\n%d\n%s\n' $(( k % 4 == 0 ? 2 : 1 )) "$([ "$k" -lt 80 ] && echo y || echo n)"
  done
  # Choice 1: the administrator sets Science 60% and 20 seats, Commerce 50% and 30, Arts 40% and 30.
  printf '1\nadmin\nboard26\n60\n20\n50\n30\n40\n30\n'
  printf '3\n8\n0\n'  # the allotment, then quit
} | "$build/admission" >/dev/null

"$build/admission-report" merit science --format html >science.html
sandbox=()
[ "$(id -u)" -ne 0 ] || sandbox=(--no-sandbox)
chromium-headless-shell --headless --disable-gpu --no-first-run --user-data-dir="$work/profile" \
  "${sandbox[@]}" --no-pdf-header-footer --print-to-pdf=science.pdf "file://$work/science.html" 2>/dev/null
pdftoppm -r 50 -png -f 1 -l 1 -singlefile science.pdf "$docs/merit-list"
echo "wrote $docs/merit-list.png ($(stat -c %s "$docs/merit-list.png") bytes)"
