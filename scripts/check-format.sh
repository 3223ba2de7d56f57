#!/usr/bin/env bash
# Every C++ source the project tracks is formatted with the committed
# .clang-format; names the files that are not and exits non-zero.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h' 2>/dev/null || find . -path ./build -prune -o \( -name '*.cpp' -o -name '*.h' \) -print)
[ ${#files[@]} -gt 0 ] || exit 0
bad=$(clang-format --dry-run "${files[@]}" 2>&1 | sed -n 's/^\([^:]*\):[0-9]*:[0-9]*: warning: code should be clang-formatted.*/\1/p' | sort -u)
if [ -n "$bad" ]; then
  echo "format: these files differ from .clang-format (clang-format -i FILE):" >&2
  printf '  %s\n' $bad >&2
  exit 1
fi
echo "format: ${#files[@]} files follow .clang-format"
