#!/usr/bin/env bash
# Installs what is missing (socat among it), builds an optimised tree in build-bench and runs the
# benchmarks side by side with socat. Arguments go to bench/run.py (--quick, --rounds N, --write).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
command -v python3 >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo; $sudo apt-get install -y python3; }
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)"
exec python3 bench/run.py "$@"
