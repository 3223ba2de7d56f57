#!/usr/bin/env bash
# A long service on the machine as it is (see bench/soak.cpp for what it
# does and prints): three hours unless told otherwise. Needs the build's
# bench_soak, nginx with its RTMP module and ffmpeg; the window runs
# offscreen, so no display is needed. The samples go to the terminal as the
# run goes; keep them with `| tee soak.txt`.
#   bench/soak.sh [seconds=10800] [folder to keep the recording in]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${SORVANTA_BUILD_DIR:-$root/build}
exec "$build/bench/bench_soak" "${1:-10800}" "${@:2}"
