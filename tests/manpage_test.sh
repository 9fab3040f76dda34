#!/bin/bash
# Lints the manual pages and checks them against the built programs.
# Usage: manpage_test.sh SOURCE_DIR PROGRAM_DIR
# groff is needed (exit 77, skipped, without it); mandoc's lint runs when mandoc is installed.
set -u
source=$(cd "$1" && pwd) programs=$(cd "$2" && pwd) || exit 1

fail() { echo "FAIL: $*" >&2; failed=1; }
failed=0

command -v groff >/dev/null || { echo "SKIP: groff not found (package groff-base)"; exit 77; }
have_mandoc=1
command -v mandoc >/dev/null || { have_mandoc=0; echo "NOTE: mandoc not found, its lint is skipped"; }

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

render() { groff -man -Tascii -P-cbou "$1" 2>/dev/null; }
# The text of one section of a rendered page, white space squeezed to single blanks.
section() { render "$1" | sed -n "/^$2\$/,/^[A-Z]/{/^[A-Z]/!p}" | tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# File formats (section 5) are linted like the programs' pages.
for page in "$source"/man/*.5; do
  [ -f "$page" ] || continue
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$out" ] || fail "groff -ww warns on ${page##*/}: $out"
  if [ $have_mandoc -eq 1 ]; then
    out=$(mandoc -T lint "$page" 2>&1)
    [ -z "$out" ] || fail "mandoc -T lint on ${page##*/}: $out"
  fi
done

pages=("$source"/man/*.1)
[ -f "${pages[0]}" ] || { echo "FAIL: no manual pages in $source/man" >&2; exit 1; }
for page in "${pages[@]}"; do
  name=$(basename "$page" .1)
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$out" ] || fail "groff -ww warns on $name.1: $out"
  if [ $have_mandoc -eq 1 ]; then
    out=$(mandoc -T lint "$page" 2>&1)
    [ -z "$out" ] || fail "mandoc -T lint on $name.1: $out"
  fi

  # The page's synopsis is the usage line of the program's --help, and names all its options.
  program=$programs/$name
  if [ ! -x "$program" ]; then
    echo "NOTE: $name is not built here, its page is not checked against it"
    continue
  fi
  help=$("$program" --help) || fail "$name --help exited $?"
  synopsis=$(section "$page" SYNOPSIS)
  usage=$(head -n 1 <<<"$help" | sed 's/^Usage: //')
  # Further forms on the lines right after it, indented under the first: "       NAME ...".
  more_forms=$(awk -v name="$name" 'NR == 1 { next } { sub(/^ +/, "") } index($0, name " ") == 1 { print; next } { exit }' <<<"$help" | tr '\n' ' ' | sed 's/ $//')
  # The page gives one synopsis line per form: a usage "NAME a|b X [OPTIONS]" is the forms
  # "NAME a [OPTIONS]" and "NAME b X [OPTIONS]".
  forms=$usage
  rest=${usage#"$name "}
  if [[ $rest != \[* && $rest == *"|"* ]]; then
    alternatives=${rest%% \[*}
    options_part=${rest#"$alternatives"}
    forms=""
    IFS='|' read -ra alternative <<<"$alternatives"
    for form in "${alternative[@]}"; do forms+="${forms:+ }$name $form$options_part"; done
  fi
  forms+=${more_forms:+ $more_forms}
  [ "$synopsis" = "$forms" ] || fail "$name.1 synopsis '$synopsis' differs from --help usage, as forms: '$forms'"
  options=$(section "$page" OPTIONS)
  for option in $(grep -oE -- '--[a-z][a-z-]*' <<<"$help" | sort -u); do
    [[ " $options " == *" $option "* ]] || fail "$name --help offers $option, which the page's OPTIONS lack"
  done
done

# The file formats' pages: the same lints.
for page in "$source"/man/*.5; do
  out=$(groff -man -ww -z "$page" 2>&1)
  [ -z "$out" ] || fail "groff -ww warns on $(basename "$page"): $out"
  if [ $have_mandoc -eq 1 ]; then
    out=$(mandoc -T lint "$page" 2>&1)
    [ -z "$out" ] || fail "mandoc -T lint on $(basename "$page"): $out"
  fi
done

# The first example of admission.1 does what the page says: run as printed, it registers Asha Rao
# and allots her Science, with the note that there is no criteria file.
admission=$programs/admission
if [ -x "$admission" ]; then
  example=$(section "$source/man/admission.1" EXAMPLES | grep -oE "printf '[^']*' \| admission" | head -n 1)
  [ -n "$example" ] || fail "admission.1 has no example 'printf ... | admission'"
  mkdir "$work/example" "$work/bin"
  ln -s "$admission" "$work/bin/admission"
  (cd "$work/example" && PATH=$work/bin:$PATH bash -c "$example" >/dev/null 2>"$work/stderr")
  status=$?
  [ $status -eq 0 ] || fail "the example exited $status: $example"
  # With no criteria file, the one note that says so, as the page tells; nothing else.
  note="admission: there is no criteria file, so every requirement is 0; choice 1 sets them"
  if [ "$(wc -l <"$work/stderr")" != 1 ] || ! grep -q "^$note" "$work/stderr"; then
    fail "the example wrote on stderr other than the note on the missing criteria: $(cat "$work/stderr")"
  fi
  for file in student elig_sc; do
    [ "$(stat -c %s "$work/example/$file" 2>/dev/null)" = 52 ] || fail "the example left no single record in $file"
  done
  [ "$(head -c 8 "$work/example/elig_sc" 2>/dev/null)" = "Asha Rao" ] || fail "elig_sc does not hold Asha Rao"
  roll=$(od -A n -t d4 -j 20 -N 4 "$work/example/elig_sc" 2>/dev/null | tr -d ' ')
  [ "$roll" = 101 ] || fail "elig_sc holds roll '$roll', not 101"
fi

[ $failed -eq 0 ] && echo "manual pages: ${pages[*]##*/} clean"
exit $failed
