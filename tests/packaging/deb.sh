#!/usr/bin/env bash
# Builds the Debian package from the build folder's CPack configuration and
# checks it with dpkg-deb: its control fields, that it depends on every
# package the run command installs and on the libraries the program links,
# that it holds exactly the installed files under /usr, and that lintian
# finds no error in it.
#   tests/packaging/deb.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
out=$(mktemp -d /tmp/sorvanta-deb.XXXXXX)
trap 'rm -rf "$out"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

# cpack first brings every target up to date, one at a time unless make is
# told otherwise; everything is built already, so this is only checking, and
# checking in parallel takes a third of the time (a minute and more on a
# loaded machine otherwise).
(cd "$build" && MAKEFLAGS="-j$(nproc)" cpack -G DEB -B "$out" >"$out/cpack.log" 2>&1) ||
  { cat "$out/cpack.log" >&2; fail "cpack"; }
shopt -s nullglob
debs=("$out"/sorvanta_*.deb)
[ ${#debs[@]} = 1 ] || fail "expected one sorvanta_*.deb, found: ${debs[*]:-none}"
deb=${debs[0]}

control() { dpkg-deb -f "$deb" "$1"; }
[ "$(control Package)" = sorvanta ] || fail "Package is '$(control Package)'"
[ "$(control Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture is '$(control Architecture)'"
[[ "$(basename "$deb")" = "sorvanta_$(control Version)_$(control Architecture).deb" ]] || fail "file name $(basename "$deb")"
[ -n "$(control Maintainer)" ] || fail "no Maintainer"
[ -n "$(control Description)" ] || fail "no Description"
[ "$(control Recommends)" = xdg-utils ] || fail "Recommends is '$(control Recommends)'"

# Depends: one name per entry, versions and alternatives set aside.
depends=$(control Depends | tr ',' '\n' | sed 's/[(|].*//; s/^ *//; s/ *$//')
has() { grep -qx "$1" <<<"$depends"; }
run_pkgs=$(sed -n '/^run_pkgs="/,/"/p' "$source/scripts/deps.sh" | tr -d '"' | sed 's/^run_pkgs=//')
[ -n "$run_pkgs" ] || fail "no run_pkgs in scripts/deps.sh"
for p in $run_pkgs; do
  has "$p" || fail "Depends lacks $p of the run command: $(control Depends)"
done
# Every shared library the program links comes with a package it depends on.
libs=$(readelf -d "$build/sorvanta" | sed -n 's/.*Shared library: \[\(.*\)\]/\1/p')
[ -n "$libs" ] || fail "no shared libraries read from $build/sorvanta"
resolved=$(ldd "$build/sorvanta")
for lib in $libs; do
  # "name => path (address)", or "path (address)" for the dynamic loader.
  path=$(awk -v lib="$lib" '$1 == lib { print $3 } substr($1, length($1) - length(lib)) == "/" lib { print $1 }' \
    <<<"$resolved" | head -n1)
  [ -n "$path" ] || fail "$lib does not resolve"
  owner=$( (dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null) | head -n1 | sed 's/[:,].*//')
  [ -n "$owner" ] || fail "no package holds $lib"
  has "$owner" || fail "Depends lacks $owner (for $lib): $(control Depends)"
done

# Files: exactly the program and its desktop files, all under /usr.
listed=$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -v '/$' | sort)
expected=$(sort <<'LIST'
./usr/bin/sorvanta
./usr/share/applications/sorvanta.desktop
./usr/share/doc/sorvanta/changelog.gz
./usr/share/doc/sorvanta/copyright
./usr/share/icons/hicolor/128x128/apps/sorvanta.png
./usr/share/icons/hicolor/256x256/apps/sorvanta.png
./usr/share/icons/hicolor/48x48/apps/sorvanta.png
./usr/share/man/man1/sorvanta.1.gz
./usr/share/metainfo/org.brenmoor.Sorvanta.metainfo.xml
./usr/share/mime/packages/sorvanta-project.xml
LIST
)
[ "$listed" = "$expected" ] || fail "files differ from the expected list:
$(diff <(echo "$expected") <(echo "$listed") || true)"
# Errors fail; warnings and notes are printed.
report=$(lintian --fail-on error --tag-display-limit 0 "$deb" 2>&1) || fail "lintian:
$report"
[ -z "$report" ] || echo "lintian: $report"
echo "package ok: $(basename "$deb"), Depends: $(control Depends)"
