#!/bin/bash
# Installs the build into a staging folder as a package would, then runs the installed programs.
# Usage: install_test.sh CMAKE BUILD_DIR SOURCE_DIR VERSION
# Exit 77 (skipped) when a needed tool is missing.
set -u
cmake_command=$1 build=$2 source=$3 version=$4

fail() { echo "FAIL: $*" >&2; exit 1; }

command -v "$cmake_command" >/dev/null || { echo "SKIP: $cmake_command not found"; exit 77; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT
stage=$work/stage

DESTDIR=$stage "$cmake_command" --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
  { cat "$work/install.log" >&2; fail "cmake --install failed"; }

bin=$stage/usr/bin
man1=$stage/usr/share/man/man1
for program in admission admission-setup admission-report admission-import admission-offers; do
  [ -x "$bin/$program" ] || fail "usr/bin/$program was not installed"
done

# Every installed program answers --version and comes with its manual page, installed unchanged.
for program in "$bin"/*; do
  name=$(basename "$program")
  out=$("$program" --version) || fail "$name --version exited $?"
  [ "$out" = "$name $version" ] || fail "$name --version printed '$out', expected '$name $version'"
  [ -f "$man1/$name.1" ] || fail "$name was installed without usr/share/man/man1/$name.1"
  cmp -s "$man1/$name.1" "$source/man/$name.1" || fail "the installed page of $name differs from man/$name.1"
done
# And every installed page belongs to an installed program.
for page in "$man1"/*.1; do
  name=$(basename "$page" .1)
  [ -x "$bin/$name" ] || fail "man1/$name.1 was installed without the program $name"
done

# The file formats' pages, section 5, each of an installed program.
for page in "$source"/man/*.5; do
  name=$(basename "$page")
  cmp -s "$stage/usr/share/man/man5/$name" "$page" || fail "man/$name was not installed unchanged in man5"
  [ -x "$bin/$(basename "$page" .5)" ] || fail "man5/$name was installed without the program it describes"
done

# A short session with the installed program, in an empty folder: title pause, quit, closing pause.
session=$work/session
mkdir "$session"
out=$(cd "$session" && printf '1\n8\n0\n' | "$bin/admission" 2>"$work/stderr")
status=$?
[ $status -eq 0 ] || fail "the installed admission exited $status on '1 8 0'"
[ -s "$work/stderr" ] && fail "the installed admission wrote on stderr: $(cat "$work/stderr")"
case $out in
  *"MAIN   MENU"*"T H A N K   Y O U"*) ;;
  *) fail "the installed admission did not show the menu and then the closing screen" ;;
esac
[ -z "$(ls -A "$session")" ] || fail "quitting at once left files behind: $(ls -A "$session")"

# The installed tools together: the sample file imported, then shown by the report.
tools=$work/tools
mkdir "$tools"
(cd "$tools" && "$bin/admission-import" --template | "$bin/admission-import" - >"$work/import.out" 2>"$work/stderr") ||
  fail "the installed admission-import could not import its own sample: $(cat "$work/stderr")"
[ "$(cat "$work/import.out")" = "admission-import: imported 1 applicant (Science 1, Commerce 0, Arts 0) into student" ] ||
  fail "the installed admission-import said: $(cat "$work/import.out")"
report=$(cd "$tools" && "$bin/admission-report" register --format csv) || fail "the installed admission-report failed"
case $report in
  *"Asha Rao,101,70,80,90,60,75,75,Science,"*) ;;
  *) fail "the report of the imported sample is: $report" ;;
esac

echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
