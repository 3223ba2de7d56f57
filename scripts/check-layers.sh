#!/usr/bin/env bash
# Keeps the house the right way up, before a long build does: the window is
# the top floor, so no file outside window/ and app/main.cpp includes
# window/StudioWindow.h; every source folder of the tree has a floor in the
# plan (FLOOR_PLAN in CMakeLists.txt, its only copy); each folder includes only
# the folders below it in that plan; and the plan has no loop. The build
# enforces the same plan (one library per folder, each seeing only its
# floors), so this is the quick early word. Exits non-zero and says why.
#   scripts/check-layers.sh [source root]
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$root"
status=0

# The source folders, read from the tree: every top-level folder holding C++
# sources, except the ones that are not part of the program.
folders=$(for d in */; do
  d=${d%/}
  case $d in tests | bench | tools | resources | packaging | scripts | build*) continue ;; esac
  compgen -G "$d/*.cpp" >/dev/null || compgen -G "$d/*.h" >/dev/null && echo "$d"
done)

# The plan: lines like   "media: base i18n log"   inside set(FLOOR_PLAN ...).
plan=$(sed -n '/^set(FLOOR_PLAN/,/)/p' CMakeLists.txt | grep -o '"[^"]*"' | tr -d '"')
below_of() { printf '%s\n' "$plan" | awk -v f="$1" -F': *' '$1 == f { print $2; found = 1 } END { exit !found }'; }

# Everything a folder may include: itself and what lies below it, followed down.
reach_of() {
  local seen=" $1 " next
  local -a todo
  read -ra todo <<<"$(below_of "$1" || true)"
  while [ ${#todo[@]} -gt 0 ]; do
    next=${todo[0]}
    todo=("${todo[@]:1}")
    case $seen in *" $next "*) continue ;; esac
    seen="$seen$next "
    local -a more
    read -ra more <<<"$(below_of "$next" || true)"
    todo+=("${more[@]}")
  done
  echo "$seen"
}

for f in $folders; do
  if ! below_of "$f" >/dev/null; then
    echo "layers: $f/ has no floor in FLOOR_PLAN (CMakeLists.txt): say which folders it may include" >&2
    status=1
    grep -l '^#include "window/' "$f"/*.cpp "$f"/*.h 2>/dev/null | sed 's#$# includes the window; only window/ and app/main.cpp may#; s#^#layers: #' >&2 || true
    continue
  fi
  reach=$(reach_of "$f")
  for file in "$f"/*.cpp "$f"/*.h; do
    [ -e "$file" ] || continue
    [ "$file" = app/main.cpp ] && continue  # the entry stands above every floor
    for to in $(sed -n 's#^\#include "\([a-z0-9_]*\)/.*#\1#p' "$file" | sort -u); do
      if [ "$to" = window ] && [ "$f" != window ]; then
        echo "layers: $file includes the window; only window/ and app/main.cpp may" >&2
        status=1
      elif ! printf '%s\n' $folders | grep -qx "$to"; then
        continue  # not a source folder (e.g. a generated header's folder)
      elif case $reach in *" $to "*) false ;; *) true ;; esac; then
        echo "layers: $file includes $to/, which is not below $f in FLOOR_PLAN" >&2
        status=1
      fi
    done
  done
done

# tsort prints "input contains a loop" when the plan itself has one.
edges=$(printf '%s\n' "$plan" | awk -F': *' 'NF > 1 { n = split($2, b, " "); for (i = 1; i <= n; i++) print $1, b[i] }')
if ! loops=$(printf '%s\n' "$edges" | tsort 2>&1 >/dev/null) || [ -n "$loops" ]; then
  echo "layers: the floor plan has a loop:" >&2
  printf '%s\n' "$loops" | grep -v 'input contains a loop' | sed 's/^tsort: /  on the loop: /' >&2
  status=1
fi
[ $status = 0 ] && echo "layers: window on top, every folder on its floor, no loop"
exit $status
