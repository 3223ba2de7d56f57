#!/usr/bin/env bash
# Keeps the house the right way up: the window is the top floor, so no file
# outside window/ and app/main.cpp includes window/StudioWindow.h, and the
# folders' #include graph has no loop (a loop means two folders can only be
# built together). Exits non-zero and says why when either rule is broken.
#   scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
folders="base app log i18n keys scene media output ai bible project ui window"
status=0

# 1. Who includes the window.
for f in $folders; do
  for file in $f/*.cpp $f/*.h; do
    [ -e "$file" ] || continue
    [ "$f" = window ] && continue
    [ "$file" = app/main.cpp ] && continue
    if grep -q '^#include "window/' "$file"; then
      echo "layers: $file includes the window; only window/ and app/main.cpp may" >&2
      status=1
    fi
  done
done

# 2. The folder graph: one edge per "folder includes another folder's header".
# app/main.cpp is the entry above everything and does not count as app.
edges=$(for f in $folders; do
  for file in $f/*.cpp $f/*.h; do
    [ -e "$file" ] || continue
    [ "$file" = app/main.cpp ] && continue
    sed -n 's#^\#include "\([a-z0-9_]*\)/.*#\1#p' "$file" | while read -r to; do
      # An include of the same folder is no edge (and must not end the loop
      # with a false status, which set -e would take for a failure).
      [ "$to" = "$f" ] && continue
      case " $folders " in *" $to "*) echo "$f $to" ;; esac
    done
  done
done | sort -u)

# tsort prints "input contains a loop" and the folders on it when there is one.
if ! loops=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
  echo "layers: the folders include each other in a loop:" >&2
  printf '%s\n' "$loops" | grep -v 'input contains a loop' | sed 's/^tsort: /  on a loop: /' >&2
  # Name the edges between the folders tsort reported, to show where to cut.
  on_loop=$(printf '%s\n' "$loops" | sed -n 's/^tsort: //p' | grep -v 'input contains a loop' | tr '\n' ' ')
  printf '%s\n' "$edges" | while read -r a b; do
    case " $on_loop " in *" $a "*) case " $on_loop " in *" $b "*) echo "  edge: $a includes $b" >&2 ;; esac ;; esac
  done
  status=1
fi
[ $status = 0 ] && echo "layers: window on top, no folder loop"
exit $status
