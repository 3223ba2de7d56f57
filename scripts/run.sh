#!/usr/bin/env bash
# Installs what is missing, builds (Release) and starts the studio on the
# current display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh run
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DSORVANTA_TESTS=OFF -DSORVANTA_BENCH=OFF >/dev/null
cmake --build build -j"$(nproc)" --target sorvanta
exec build/sorvanta "$@"
