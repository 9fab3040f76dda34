#!/bin/sh
# Runs one whole session of the program under valgrind's memcheck: any memory error or leak fails.
# Usage: valgrind_session.sh PROGRAM [--sanitized]. Exits 77 (skipped) where valgrind cannot run.
set -eu
program=$1
if [ "${2:-}" = --sanitized ]; then
  echo "skipped: a sanitizer build cannot run under valgrind"
  exit 77
fi
if ! command -v valgrind >/dev/null 2>&1; then
  echo "skipped: valgrind is not installed"
  exit 77
fi
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cd "$folder"
printf '\062\0\0\0' > criteria  # a short criteria file: Science requires 50

# Registration of three, the listing, the criteria, an allotment, every list, a refused login, quit.
session='1
2
1
Asha Rao
101 70 80 90 60 75 1
y
Bo
102 35 40 20 50 45 2
y
Chandrasekhar Iyer
103 88 92 79 85 90 3
n
6
abc
4
3
5
1
y
5
2
y
5
3
y
7
1
y
7
2
n
7
3
y
1
clerk
guess
8
0
'
status=0
printf '%s' "$session" | valgrind --quiet --error-exitcode=99 --leak-check=full \
  --errors-for-leak-kinds=definite,indirect "$program" > out 2> err || status=$?
cat err
if [ "$status" -ne 0 ]; then
  echo "FAIL: the session under valgrind ended with status $status"
  exit 1
fi
size=$(wc -c < student)
if [ "$size" -ne 156 ]; then
  echo "FAIL: the student file holds $size bytes, not three records"
  exit 1
fi
if ! grep -q "STREAM ALLOCATION DONE" out; then
  echo "FAIL: the allotment did not run"
  exit 1
fi
echo "no memory error and no leak in a whole session"
