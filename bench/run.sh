#!/usr/bin/env bash
# Installs what is missing (socat among it), builds an optimised tree in build-bench and runs the
# benchmarks side by side with socat and the plain C bridge. Arguments go to bench/run.py (--quick,
# --rounds N, --write, --only 3,10). LUMPORT_BUILD_JOBS limits the build on a shared machine.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
command -v python3 >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo; $sudo apt-get install -y python3; }
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"${LUMPORT_BUILD_JOBS:-$(nproc)}"
exec python3 bench/run.py "$@"
