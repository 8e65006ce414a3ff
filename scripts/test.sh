#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: once in a normal build and once with the
# address and undefined-behaviour sanitizers (LUMPORT_TSAN=1: the server and window tests also
# under ThreadSanitizer). LUMPORT_BUILD_JOBS limits the build on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)
scripts/build.sh build
ctest --test-dir build --output-on-failure -j"$jobs"
if [ "${LUMPORT_SKIP_SANITIZE:-0}" != 1 ]; then
    scripts/build.sh build-asan -DLUMPORT_SANITIZE=ON
    ctest --test-dir build-asan --output-on-failure -j"$jobs"
    # With LUMPORT_TSAN=1, the tests whose threads meet (the bridges on their I/O threads, the
    # windows on theirs) under ThreadSanitizer. Qt itself is not built for it:
    # tests/tsan/TsanHandOff.cpp tells it about Qt's hand-offs, tests/tsan.supp names the places
    # inside Qt it cannot see into. Not yet by default: Qt's posted-event list and its thread
    # pools still show as races between Qt's own copies.
    if [ "${LUMPORT_TSAN:-0}" = 1 ]; then
        scripts/build.sh build-tsan -DLUMPORT_SANITIZE=thread
        ctest --test-dir build-tsan -R '^(server|gui|devices)/tst_' --output-on-failure -j"$jobs"
    fi
    # The fuzz targets once more as libFuzzer programs (clang, address and undefined-behaviour
    # sanitizers), for a bounded time each; only they are built there.
    CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLUMPORT_FUZZ=ON >/dev/null
    cmake --build build-fuzz -j"${LUMPORT_BUILD_JOBS:-$jobs}" --target lumport_fuzz_targets
    ctest --test-dir build-fuzz -R '^fuzz/' --output-on-failure -j"$jobs"
fi
