#!/usr/bin/env bash
# Pictures of the program's windows for docs/screenshots: builds if needed, starts loopback peers
# and an Xvfb display, and lets lumport_shots create the real windows in a sandbox with three
# ports (a TCP client to an echoing peer, a TCP server with one client, a UDP port) and grab them.
# Then lumport_shots_devices grabs the device tools and the menus in both languages, the windows
# filled by simulated devices in network namespaces of their own (which needs root; without it
# those pictures are skipped).
# Usage: scripts/screenshots.sh [build folder]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
dir=${1:-build}
out=$root/docs/screenshots

for tool in xvfb-run socat python3; do
    command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/deps.sh" >&2; exit 1; }
done
if [ ! -x "$dir/bin/lumport_shots" ] || [ ! -x "$dir/bin/lumport_shots_devices" ] \
    || [ ! -x "$dir/bin/lumport_devsim" ] || [ ! -f "$dir/bin/vsport.so" ]; then
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
    cmake --build "$dir" -j"${LUMPORT_BUILD_JOBS:-$(nproc)}" --target lumport_shots lumport_shots_devices lumport_devsim vsport
fi
bin=$(cd "$dir/bin" && pwd)

sandbox=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$sandbox"
}
trap cleanup EXIT

# Loopback ports nobody uses right now.
free_port() {
    python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, getattr(socket, sys.argv[1])); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])' "$1"
}
echo_tcp=$(free_port SOCK_STREAM)
server_tcp=$(free_port SOCK_STREAM)
echo_udp=$(free_port SOCK_DGRAM)
local_udp=$(free_port SOCK_DGRAM)

socat TCP-LISTEN:"$echo_tcp",bind=127.0.0.1,reuseaddr,fork PIPE & pids+=($!)
socat UDP-RECVFROM:"$echo_udp",bind=127.0.0.1,fork PIPE & pids+=($!)
# One client of the program's TCP server, once it listens.
socat TCP:127.0.0.1:"$server_tcp",retry=100,interval=0.1 PIPE & pids+=($!)

mkdir -p "$sandbox/registration" "$sandbox/ports"
echo "$bin/vsport.so" > "$sandbox/registration/vsport.reg"
cat > "$sandbox/program.ini" <<INI
[System]
Language=0
AutoRun=0
[VSCount]
Count=3
[0]
Remarks=GPS receiver
COMName=COM3
NetProtocol=TCP Client
RemoteIP=127.0.0.1
RemotePort=$echo_tcp
LocalPort=--
RegID=0
[1]
Remarks=Scale, bay 2
COMName=COM4
NetProtocol=TCP Server
RemoteIP=--
RemotePort=--
LocalPort=$server_tcp
RegID=0
[2]
Remarks=PLC
COMName=COM5
NetProtocol=UDP
RemoteIP=127.0.0.1
RemotePort=$echo_udp
LocalPort=$local_udp
RegID=0
INI

mkdir -p "$out"
LUMPORT_SANDBOX=$sandbox QT_QPA_PLATFORM=xcb \
    xvfb-run -a -s "-screen 0 1280x800x24" "$bin/lumport_shots" "$out"

# The device tools: the program and its simulated devices talk only inside the namespaces.
if [ "$(id -u)" -eq 0 ] && command -v ip >/dev/null; then
    LUMPORT_BIN_DIR=$bin QT_QPA_PLATFORM=xcb \
        xvfb-run -a -s "-screen 0 1280x800x24" "$bin/lumport_shots_devices" "$out"
else
    echo "device windows and menus skipped: their simulated devices need network namespaces (root, iproute2)" >&2
fi
