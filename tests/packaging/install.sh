#!/usr/bin/env bash
# Installs the built program into a temporary prefix, as `cmake --install`
# would for any prefix, and checks what a desktop reads there: the program,
# the desktop entry, the hicolor icons at their sizes and the AppStream
# metadata, the last two validated by the freedesktop tools.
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
[ "$(field Exec)" = sorvanta ] || fail "Exec is '$(field Exec)'"
[ "$(field Categories)" = "AudioVideo;Video;" ] || fail "Categories are '$(field Categories)'"
[ -n "$(field Comment)" ] || fail "no English comment"
[ -n "$(field 'Comment\[es\]')" ] || fail "no Spanish comment"

# Errors and warnings fail; hints are advice.
report=$(desktop-file-validate "$desktop" 2>&1) || fail "desktop-file-validate: $report"
if grep -qE "error|warning" <<<"$report"; then fail "desktop-file-validate: $report"; fi
appstreamcli validate --no-net "$metainfo" || fail "appstreamcli validate"
# The installed tree as a whole: the metadata's launchable names this entry.
appstreamcli validate-tree --no-net "$prefix" || fail "appstreamcli validate-tree"
echo "installed and valid: $prefix"
