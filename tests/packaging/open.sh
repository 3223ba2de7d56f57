#!/usr/bin/env bash
# A double-clicked project file opens in the studio: the build installed into
# a temporary prefix that is the only data folder besides /usr/share, the MIME
# and desktop databases made there as the package's triggers make them, and
# then what a desktop without its own file manager runs, xdg-open: it asks
# xdg-mime for the file's type (shared-mime-info's globs, through the
# mimetype program xdg-utils recommends) and for that type's desktop entry,
# and starts the entry's Exec with the file. The studio found on PATH is the
# installed one. Needs the test session's X display.
#   tests/packaging/open.sh <build folder> <source folder>
set -euo pipefail
build=$1
work=$(mktemp -d /tmp/sorvanta-open.XXXXXX)
studio=""
cleanup() {
  [ -n "$studio" ] && kill "$studio" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*" >&2
  [ -f "$log" ] && tail -n 20 "$log" >&2
  exit 1
}
[ -n "${DISPLAY:-}" ] || { echo "needs the test session's X display"; exit 0; }

prefix=$work/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
export HOME=$work/home
export XDG_CONFIG_HOME=$HOME/.config XDG_DATA_HOME=$HOME/.local/share
export XDG_DATA_DIRS=$prefix/share:/usr/share
export PATH=$prefix/bin:$PATH
export QT_QPA_PLATFORM=xcb SORVANTA_AUTOSAVE_MS=200
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
update-mime-database "$prefix/share/mime"
update-desktop-database "$prefix/share/applications"
mkdir -p "$XDG_CONFIG_HOME/Brenmoor"
printf '[General]\nonboarding_complete=true\nlanguage=es\n' >"$XDG_CONFIG_HOME/Brenmoor/OrvessaStudio.conf"
data=$XDG_DATA_HOME/Brenmoor/OrvessaStudio
log=$data/Sorvanta.log

# A name with a space, as operators name their services.
project="$work/culto del domingo.orvessa"
cat >"$project" <<'JSON'
{"version":3,"vertical":false,"current":0,"currentHall":0,"band":false,"title":"","gain":100,
 "scenes":[{"name":"Apertura del culto","layers":[{"kind":"color","name":"Fondo","fill":"#ff0c3058"}]}],
 "hall":[{"name":"Sala","layers":[{"kind":"color","fill":"#ff081830"}]}]}
JSON

type=$(xdg-mime query filetype "$project")
[ "$type" = application/x-sorvanta-project ] || fail "xdg-mime names the project file '$type'"
default=$(xdg-mime query default "$type")
[ "$default" = sorvanta.desktop ] || fail "the default for $type is '$default'"

# xdg-open waits for the program it starts; the studio is its child. Its
# other children (xdg-mime, mimetype, grep) come and go first: the one
# wanted is the child running the installed studio.
xdg-open "$project" >"$work/xdg-open.log" 2>&1 &
opener=$!
want=$(readlink -f "$prefix/bin/sorvanta")
for _ in $(seq 1 300); do
  for child in $(pgrep -P "$opener" || true); do
    [ "$(readlink -f "/proc/$child/exe" 2>/dev/null)" = "$want" ] && studio=$child
  done
  [ -n "$studio" ] && break
  kill -0 "$opener" 2>/dev/null || fail "xdg-open ended: $(cat "$work/xdg-open.log")"
  sleep 0.1
done
[ -n "$studio" ] || fail "xdg-open started no studio"

# The autosave names the open project and holds its scene.
opened=""
for _ in $(seq 1 600); do
  if grep -qF "\"projectPath\":\"$project\"" "$data/studio.json" 2>/dev/null &&
    grep -qF "Apertura del culto" "$data/studio.json"; then
    opened=yes
    break
  fi
  kill -0 "$studio" 2>/dev/null || fail "the studio ended"
  sleep 0.1
done
[ -n "$opened" ] || fail "the studio did not open $project"
grep -qF "UI: Proyecto guardado/abierto." "$log" || fail "the log does not tell the project was opened"
kill -TERM "$studio"
wait "$opener" || true
studio=""
echo "xdg-open opened \"$project\" in $prefix/bin/sorvanta"
