#!/usr/bin/env bash
# Installs the built program into a temporary prefix, as `cmake --install`
# would for any prefix, and checks what a desktop reads there: the program,
# the desktop entry, the hicolor icons at their sizes, the AppStream
# metadata, the project file's MIME type, the manual page and the copyright,
# each checked by the tool that reads it.
#   tests/packaging/install.sh <build folder> <source folder>
set -euo pipefail
build=$1
source=$2
prefix=$(mktemp -d /tmp/sorvanta-install.XXXXXX)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/sorvanta" ] || fail "bin/sorvanta missing or not executable"
desktop="$prefix/share/applications/sorvanta.desktop"
metainfo="$prefix/share/metainfo/org.brenmoor.Sorvanta.metainfo.xml"
[ -f "$desktop" ] || fail "desktop entry missing"
[ -f "$metainfo" ] || fail "AppStream metadata missing"

# A PNG's width and height are the big-endian words at bytes 16 and 20.
png_size() { od -An -tu1 -j16 -N8 "$1" | awk '{ printf "%dx%d", $3 * 256 + $4, $7 * 256 + $8 }'; }
for size in 48 128 256; do
  icon="$prefix/share/icons/hicolor/${size}x${size}/apps/sorvanta.png"
  [ -f "$icon" ] || fail "icon ${size}x${size} missing"
  [ "$(png_size "$icon")" = "${size}x${size}" ] || fail "icon ${size}x${size} is $(png_size "$icon")"
done

# The fields a desktop shows and starts the program by.
field() { sed -n "s/^$1=//p" "$desktop"; }
[ "$(field Name)" = Sorvanta ] || fail "Name is '$(field Name)'"
[ "$(field Icon)" = sorvanta ] || fail "Icon is '$(field Icon)'"
# %f: a double-clicked project file is the program's argument.
[ "$(field Exec)" = "sorvanta %f" ] || fail "Exec is '$(field Exec)'"
[ "$(field MimeType)" = "application/x-sorvanta-project;" ] || fail "MimeType is '$(field MimeType)'"
[ "$(field Categories)" = "AudioVideo;Video;" ] || fail "Categories are '$(field Categories)'"
[ -n "$(field Comment)" ] || fail "no English comment"
[ -n "$(field 'Comment\[es\]')" ] || fail "no Spanish comment"

# Errors and warnings fail; hints are advice.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
if grep -qE "error|warning" <<<"$report"; then fail "desktop-file-validate: $report"; fi
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The installed tree as a whole: the metadata's launchable names this entry.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"
# The project file's type, as the MIME database is made from it.
mime="$prefix/share/mime/packages/sorvanta-project.xml"
[ -f "$mime" ] || fail "MIME type missing"
XDG_DATA_DIRS="$prefix/share" update-mime-database "$prefix/share/mime" || fail "update-mime-database"
grep -qx "application/x-sorvanta-project:\*.orvessa" "$prefix/share/mime/globs" ||
  fail "no *.orvessa glob: $(cat "$prefix/share/mime/globs")"
grep -qx "application/x-sorvanta-project:sorvanta" "$prefix/share/mime/icons" || fail "the project type has no icon"
# The release date is the version's, whatever day this build ran.
release=$(sed -n 's/^set(SORVANTA_RELEASE_DATE \(.*\))$/\1/p' "$source/CMakeLists.txt")
[ -n "$release" ] || fail "no SORVANTA_RELEASE_DATE in CMakeLists.txt"
grep -q "<release version=\"[0-9.]*\" date=\"$release\"/>" "$metainfo" || fail "release date is not $release"
# The manual page: compressed, with a NAME line the man index reads.
page="$prefix/share/man/man1/sorvanta.1.gz"
[ -f "$page" ] || fail "manual page missing"
[ "$(lexgrog "$page" | sed 's/^[^:]*: //')" = '"sorvanta - live production studio for church services"' ] ||
  fail "manual page NAME: $(lexgrog "$page")"
man_errors=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || fail "man: $man_errors"
[ -z "$man_errors" ] || fail "man warns: $man_errors"
# The copyright in Debian's machine-readable format, with its licence.
copyright="$prefix/share/doc/sorvanta/copyright"
[ -f "$copyright" ] || fail "copyright missing"
head -n1 "$copyright" | grep -qx "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
  fail "copyright is not machine-readable"
grep -qx "License: GPL-3.0+" "$copyright" || fail "copyright names no licence"
grep -q "<project_license>GPL-3.0-or-later</project_license>" "$metainfo" || fail "metainfo names another licence"
echo "installed and valid: $prefix"
