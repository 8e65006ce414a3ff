#!/usr/bin/env bash
# Installs what is missing, builds, prepares the machine with LumportDriver7 and starts
# Corvel-Lumport (which starts without windows by itself when there is no display).
# LUMPORT_BUILD_JOBS limits the build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"${LUMPORT_BUILD_JOBS:-$(nproc)}" --target Corvel-Lumport LumportDriver7 vsport vspdxp_install regsvr32
if [ -x build/bin/LumportDriver7 ]; then
    build/bin/LumportDriver7
fi
exec build/bin/Corvel-Lumport "$@"
