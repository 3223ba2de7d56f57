#!/usr/bin/env bash
# The test command on a saturated machine: stress-ng keeps every core busy
# while scripts/test.sh runs RUNS times in a row (default 3). Each run must
# pass and no test program may take more than 60 s. Extra arguments go to
# ctest, as with scripts/test.sh.
#   scripts/test-under-load.sh [RUNS] [ctest args...]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
[ $# -gt 0 ] && shift
scripts/deps.sh load

stress-ng --cpu "$(nproc)" --timeout 0 --quiet &
stress=$!
trap 'kill "$stress" 2>/dev/null || true; wait "$stress" 2>/dev/null || true' EXIT

failed=0
for run in $(seq 1 "$runs"); do
  log=$(mktemp /tmp/sorvanta-load-run.XXXXXX)
  echo "== loaded run $run of $runs (log: $log)"
  if scripts/test.sh "$@" >"$log" 2>&1; then status=passed; else status=FAILED; failed=1; fi
  # CTest's lines: "n/m Test #k: name ....   Passed   12.34 sec"
  slowest=$(sed -n 's/.*Test *#[0-9]*: \([^ ]*\) .* \([0-9.]*\) sec$/\2 \1/p' "$log" | sort -rn | head -n 1)
  echo "   $status; slowest test program: ${slowest:-none} s"
  if [ -n "$slowest" ] && awk -v t="${slowest%% *}" 'BEGIN { exit !(t > 60) }'; then
    echo "   a test program took more than 60 s"
    failed=1
  fi
  grep -E 'tests passed|The following tests FAILED|\*\*\*Failed|\*\*\*Timeout' "$log" | sed 's/^/   /' || true
done
exit $failed
