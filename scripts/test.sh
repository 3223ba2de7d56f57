#!/usr/bin/env bash
# Installs what is missing, builds and runs the whole test suite; exits
# non-zero when anything fails. Extra arguments go to ctest.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test
# The house rules first: they take a second and fail before a long build.
scripts/check-layers.sh
scripts/check-format.sh
build=${SORVANTA_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=${SORVANTA_BUILD_TYPE:-Release} -DSORVANTA_TESTS=ON -DSORVANTA_BENCH=ON \
  ${SORVANTA_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j"$(nproc)"
scripts/test-session.sh ctest --test-dir "$build" --output-on-failure -j"$(nproc)" "$@"
