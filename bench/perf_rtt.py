#!/usr/bin/env python3
"""What one 1-byte round trip costs the bridge process: CPU time, context switches, migrations,
system calls (each kind apart with --calls), user and system time apart (the kernel's 10 ms
ticks: count some thousands of round trips) and, where the machine counts them, instructions,
over a known number of round trips at packet time-out 0 (or the one given).

The bridge is started as bench/run.py starts it (the real program from a sandboxed program.ini,
or `benchpeer cbridge`), an echo peer answers on loopback, and `perf stat -p` watches the bridge
process, all its threads, from just before the first round trip to just after the last. The
figures are totals divided by the number of round trips, so the bridge's idle wake-ups during
the run count too (a few per second: nothing beside thousands of round trips).

    bench/perf_rtt.py [--bin DIR] [--count N] [--tools Lumport,C bridge] [--calls] [--timeout MS]
                      [--record FILE]

--record writes a `perf record` call-graph profile of the bridge process over the same round trips to
FILE (one file per tool: FILE.Lumport, FILE.C-bridge), for `perf report -i`; the table's
counters are then left out.

--bin is the folder of the built programs (default build-bench/bin of this tree), so that two
builds can be measured alternately on the same machine. Needs `perf` (Debian: linux-perf) and the
right to watch another process (root, or kernel.perf_event_paranoid at most 2 for one's own).
"""

import argparse
import os
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402

EVENTS = ["task-clock", "context-switches", "cpu-migrations", "instructions",
          "raw_syscalls:sys_enter"]
# The system calls a round trip is made of; others are summed as "other".
CALLS = ["read", "write", "recvfrom", "sendto", "recvmsg", "sendmsg", "poll", "ppoll",
         "epoll_wait", "futex", "ioctl", "writev", "readv"]


def perf_events(calls):
    events = list(EVENTS)
    if calls:
        events += [f"syscalls:sys_enter_{c}" for c in CALLS]
    return events


def parse_perf(text):
    """perf stat -x, lines: value,unit,event,... ; unsupported counters are left out."""
    out = {}
    for line in text.splitlines():
        parts = line.split(",")
        if len(parts) < 3 or parts[0].startswith("<"):
            continue
        try:
            out[parts[2]] = float(parts[0])
        except ValueError:
            continue
    return out


def user_system_seconds(pid):
    """The process's user and system time so far, all its threads, from the kernel's ticks."""
    tick = os.sysconf("SC_CLK_TCK")
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) / tick, int(fields[12]) / tick


def measure(tool, count, calls, timeout_ms=0, record=None):
    echo = run.Proc([run.PEER, "echo"])
    bridge = tool([("COM1", "TCP Client", "127.0.0.1", echo.port(), "--")], timeout_ms)
    perf = None
    app = None
    try:
        # The bridge has its connection before the application comes: give it a moment to make it.
        time.sleep(0.5)
        pid = bridge.pids()[0]
        if record:
            command = ["perf", "record", "-g", "-F", "10000", "-o", record,
                       "-p", str(pid)]
        else:
            command = ["perf", "stat", "-x,", "-e", ",".join(perf_events(calls)), "-p", str(pid)]
        perf = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                text=True)
        time.sleep(0.3)  # perf attaches to every thread before the first round trip
        t0 = time.time()
        u0, s0 = user_system_seconds(pid)
        app = run.Proc([run.PEER, "app-rtt", bridge.links[0], str(count)])
        r = app.result()
        u1, s1 = user_system_seconds(pid)
        seconds = time.time() - t0
        perf.send_signal(signal.SIGINT)
        _, err = perf.communicate(timeout=30)
        if "p50us" not in r:
            raise RuntimeError(f"round trip: {r}")
        stats = parse_perf(err)
        stats["user-s"] = u1 - u0
        stats["system-s"] = s1 - s0
        return r, stats, seconds
    finally:
        if perf and perf.poll() is None:
            perf.kill()
            perf.wait()
        if app:
            app.stop()
        echo.stop()
        bridge.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=run.BIN)
    ap.add_argument("--count", type=int, default=5000)
    ap.add_argument("--tools", default="Lumport,C bridge")
    ap.add_argument("--calls", action="store_true", help="count each kind of system call")
    ap.add_argument("--timeout", type=int, default=0, help="the packet time-out, ms")
    ap.add_argument("--record", help="write a call-graph profile of each tool to this file")
    args = ap.parse_args()
    run.set_bin(os.path.abspath(args.bin))
    print("| tool | p50 µs | p99 µs | CPU µs | user µs | system µs | context switches | migrations "
          "| instructions | system calls | per round trip: calls by kind |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for name in args.tools.split(","):
        tool = run.TOOLS[name]
        record = f"{args.record}.{name.replace(' ', '-')}" if args.record else None
        r, s, _ = measure(tool, args.count, args.calls, args.timeout, record)
        n = float(args.count)

        def per(key, scale=1.0, digits=2):
            return f"{s[key] * scale / n:.{digits}f}" if key in s else "n/a"

        kinds = ""
        if args.calls:
            known = 0.0
            parts = []
            for c in CALLS:
                v = s.get(f"syscalls:sys_enter_{c}", 0.0)
                known += v
                if v / n >= 0.05:
                    parts.append(f"{c} {v / n:.2f}")
            other = s.get("raw_syscalls:sys_enter", 0.0) - known
            if other / n >= 0.05:
                parts.append(f"other {other / n:.2f}")
            kinds = ", ".join(parts)
        # task-clock is in milliseconds.
        print(f"| {name} | {r['p50us']:.1f} | {r['p99us']:.1f} | {per('task-clock', 1000.0, 1)} "
              f"| {per('user-s', 1e6, 1)} | {per('system-s', 1e6, 1)} "
              f"| {per('context-switches')} | {per('cpu-migrations')} | {per('instructions', 1.0, 0)} | {per('raw_syscalls:sys_enter')} | {kinds} |",
              flush=True)


if __name__ == "__main__":
    main()
