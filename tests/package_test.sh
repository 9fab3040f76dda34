#!/bin/bash
# Builds the Debian package with CPack and checks its contents, its Depends line and that lintian
# finds nothing to warn of.
# Usage: package_test.sh CPACK BUILD_DIR VERSION
# Exit 77 (skipped) when a needed tool is missing.
set -u
cpack_command=$1 build=$2 version=$3

fail() { echo "FAIL: $*" >&2; exit 1; }

for tool in "$cpack_command" dpkg-deb dpkg-shlibdeps dpkg-query readelf ldd lintian; do
  command -v "$tool" >/dev/null || { echo "SKIP: $tool not found (scripts/install-build-deps.sh installs it)"; exit 77; }
done

work=$(mktemp -d) || exit 1
trap 'rm -rf "$work"' EXIT

"$cpack_command" --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = admission ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', expected '$version'"
[[ $(field Maintainer) == *"<"*"@"*">" ]] || fail "Maintainer '$(field Maintainer)' has no address"
[ -n "$(field Section)" ] || fail "no Section"
[ -n "$(field Description)" ] || fail "no Description"

contents=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c failed"
grep -qE " \./usr/share/man/man5/admission-offers\.5(\.gz)?\$" <<<"$contents" ||
  fail "the package lacks the manual page admission-offers.5"
for program in admission admission-setup admission-report admission-import admission-offers; do
  grep -q " \./usr/bin/$program\$" <<<"$contents" || fail "the package lacks usr/bin/$program"
  grep -q " \./usr/share/man/man1/$program\.1\.gz\$" <<<"$contents" ||
    fail "the package lacks the compressed manual page $program.1.gz"
done
grep -q " \./usr/share/doc/admission/copyright\$" <<<"$contents" || fail "the package has no copyright file"
grep -q " \./usr/share/doc/admission/changelog\.gz\$" <<<"$contents" || fail "the package has no changelog.gz"

# Debian's own checks: no error and no warning (lintian says so on standard output, tag by tag).
lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 ||
  { cat "$work/lintian.log" >&2; fail "lintian finds errors or warnings in the package"; }

# The Depends line names exactly the packages of the shared libraries the programs link.
dpkg-deb -x "$deb" "$work/root" || fail "dpkg-deb -x failed"
owner() {  # the package that holds the library file $1, or nothing
  local path candidates candidate
  path=$1
  candidates=("$path" "$(readlink -f "$path")")
  case $path in
    /usr/*) candidates+=("${path#/usr}") ;;
    *) candidates+=("/usr$path") ;;
  esac
  for candidate in "${candidates[@]}"; do
    dpkg-query -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p' | grep . && return 0
  done
  return 1
}
expected=$work/expected
: >"$expected"
for program in "$work"/root/usr/bin/*; do
  for library in $(readelf -d "$program" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(ldd "$program" | awk -v lib="$library" '$1 == lib && $3 ~ /^\// { print $3 }')
    [ -n "$path" ] || fail "ldd cannot find $library, which $(basename "$program") links"
    package=$(owner "$path") || fail "no installed package holds $path"
    echo "$package" >>"$expected"
  done
done
depends=$(field Depends)
echo "Depends: $depends"
sort -u "$expected" -o "$expected"
tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/[ (].*//' | grep . | sort -u >"$work/declared"
grep -qx libc6 "$work/declared" || fail "Depends does not name libc6"
diff -u "$expected" "$work/declared" >&2 ||
  fail "Depends names other packages than those of the linked libraries (- linked, + declared)"
