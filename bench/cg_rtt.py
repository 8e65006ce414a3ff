#!/usr/bin/env python3
"""Instructions the bridge process spends in user space on one 1-byte round trip at packet
time-out 0 (or the one given), counted by valgrind's callgrind: the program's own work between
its system calls, whatever else the machine is doing. The kernel's part is not counted (see
perf_rtt.py for CPU time, which includes it but moves with the machine's load).

The bridge is started as bench/run.py starts it (the real program from a sandboxed program.ini,
or `benchpeer cbridge`), but under callgrind with counting off; an echo peer answers on
loopback; after 200 round trips to warm up, counting is switched on for --count round trips and
off again. Each thread is counted apart; the table gives all threads and the I/O thread that
carries the port (the thread that runs the I/O loop; for a tool without one, its busiest
thread). The windows' thread wakes on the clock (counter refresh), not per round trip, and under
callgrind the run lasts some 20 times longer, so its share here is larger than in a real run:
it can count more than the I/O thread.

    bench/cg_rtt.py [--bin DIR] [--count N] [--tools Lumport,C bridge] [--timeout MS] [--keep DIR]

With --keep the callgrind files stay in DIR (one folder per tool, one file per thread), for
callgrind_annotate --inclusive=yes on the I/O thread's.

Needs valgrind (Debian: valgrind), with callgrind_control and callgrind_annotate.
"""

import argparse
import glob
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402


def wrapper(folder):
    path = os.path.join(folder, "under-callgrind.sh")
    with open(path, "w") as f:
        f.write("#!/bin/sh\nexec valgrind -q --tool=callgrind --instr-atstart=no --trace-children=yes "
                f"--separate-threads=yes --callgrind-out-file={folder}/cg.%p \"$@\"\n")
    os.chmod(path, 0o755)
    return path


def start(name, folder, echo_port, timeout_ms):
    ports = [("COM1", "TCP Client", "127.0.0.1", echo_port, "--")]
    under = wrapper(folder)
    if name == "Lumport":
        program = os.path.join(folder, "Corvel-Lumport.sh")
        with open(program, "w") as f:
            f.write(f"#!/bin/sh\nexec {under} {run.LUMPORT} \"$@\"\n")
        os.chmod(program, 0o755)
        saved, run.LUMPORT = run.LUMPORT, program
        try:
            return run.Lumport(ports, timeout_ms)
        finally:
            run.LUMPORT = saved

    class UnderCallgrind(run.CBridge):
        @staticmethod
        def command(link, proto, remote, rport, lport, pack_ms):
            return [under] + run.CBridge.command(link, proto, remote, rport, lport, pack_ms)

    return UnderCallgrind(ports, timeout_ms)


def measure(name, count, timeout_ms, keep=None):
    folder = tempfile.mkdtemp(prefix="cg-rtt-")
    echo = run.Proc([run.PEER, "echo"])
    bridge = None
    try:
        bridge = start(name, folder, echo.port(), timeout_ms)
        time.sleep(2)  # the connection to the echo peer is made under callgrind too
        warm = run.Proc([run.PEER, "app-rtt", bridge.links[0], "200"])
        warm.result()
        subprocess.run(["callgrind_control", "-i", "on"], capture_output=True)
        app = run.Proc([run.PEER, "app-rtt", bridge.links[0], str(count)])
        r = app.result()
        subprocess.run(["callgrind_control", "-i", "off"], capture_output=True)
        subprocess.run(["callgrind_control", "-d"], capture_output=True)
        time.sleep(1)
        threads = {}
        io_thread = None
        for path in glob.glob(os.path.join(folder, "cg.*")):
            with open(path, errors="replace") as f:
                text = f.read()
            m = re.search(r"^totals:\s*(\d+)", text, re.M)
            if m and int(m.group(1)) > 0:
                threads[path] = int(m.group(1))
                if "TIODispatcher::processEvents" in text:
                    io_thread = path
        if keep:
            into = os.path.join(keep, name.replace(" ", "-"))
            os.makedirs(into, exist_ok=True)
            for path in threads:
                shutil.copy(path, into)
        if io_thread is None and threads:
            io_thread = max(threads, key=threads.get)
        return r, threads, threads.get(io_thread, 0)
    finally:
        if bridge:
            bridge.stop()
        echo.stop()
        subprocess.run(["pkill", "-f", f"callgrind-out-file={folder}/"], capture_output=True)
        time.sleep(0.5)
        shutil.rmtree(folder, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=run.BIN)
    ap.add_argument("--count", type=int, default=2000)
    ap.add_argument("--tools", default="Lumport,C bridge")
    ap.add_argument("--timeout", type=int, default=0, help="the packet time-out, ms")
    ap.add_argument("--keep", help="a folder to keep the callgrind files in")
    args = ap.parse_args()
    run.set_bin(os.path.abspath(args.bin))
    print("| tool | instructions per round trip, all threads | the I/O thread | threads counted |")
    print("|---|---|---|---|")
    for name in args.tools.split(","):
        _, threads, io = measure(name, args.count, args.timeout, args.keep)
        total = sum(threads.values())
        print(f"| {name} | {total / args.count:.0f} | {io / args.count:.0f} | {len(threads)} |",
              flush=True)


if __name__ == "__main__":
    main()
