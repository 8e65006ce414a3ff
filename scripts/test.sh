#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal build and once with the
# address and undefined-behaviour sanitizers.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs"
if [ "${LUMPORT_SKIP_SANITIZE:-0}" != 1 ]; then
    scripts/build.sh build-asan -DLUMPORT_SANITIZE=ON
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
fi
