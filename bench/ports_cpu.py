#!/usr/bin/env python3
"""Where the CPU of the 32-ports figure goes: bench/run.py's figure 6 (32 applications each write
20 MB through their own port to their own sink, packet time-out 1 ms), once or more per tool,
with what each party spent per MB and how the machine was used meanwhile:

- the bridge process's CPU per MB (all its threads), its voluntary and forced context switches
  per MB, and the time its threads were ready to run but waited for a core (run-queue wait, from
  /proc/PID/task/*/schedstat), in cores;
- the writers' and the sinks' CPU per MB;
- the whole machine's busy cores (/proc/stat), so that idle cores beside waiting work show.

    bench/ports_cpu.py [--bin DIR] [--tools Lumport,socat,C bridge] [--rounds N] [--ports N]

Runs after bench/run.sh, which builds the programs; --bin measures another build.
"""

import argparse
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402


def threads(pids):
    for pid in pids:
        try:
            for tid in os.listdir(f"/proc/{pid}/task"):
                yield f"/proc/{pid}/task/{tid}"
        except OSError:
            continue


def sched(pids):
    """Seconds on a core and seconds ready but waiting for one, all threads of PIDS."""
    ran = waited = 0
    for t in threads(pids):
        try:
            with open(f"{t}/schedstat") as f:
                a, b, _ = f.read().split()
            ran += int(a)
            waited += int(b)
        except OSError:
            continue
    return ran / 1e9, waited / 1e9


def switches(pids):
    voluntary = forced = 0
    for t in threads(pids):
        try:
            with open(f"{t}/status") as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        voluntary += int(line.split()[1])
                    elif line.startswith("nonvoluntary_ctxt_switches"):
                        forced += int(line.split()[1])
        except OSError:
            continue
    return voluntary, forced


def busy_ticks():
    with open("/proc/stat") as f:
        fields = [int(v) for v in f.readline().split()[1:]]
    return sum(fields) - fields[3] - fields[4], fields  # all but idle and iowait


def one_run(tool, n, size):
    sinks = [run.Proc([run.PEER, "sink", str(size)]) for _ in range(n)]
    ports = [(f"COM{i + 1}", "TCP Client", "127.0.0.1", s.port(), "--") for i, s in enumerate(sinks)]
    bridge = tool(ports)
    apps = []
    try:
        for s in sinks:
            s.wait_line("ACCEPTED")
        pids = bridge.pids()
        cpu0, s0, x0 = run.proc_cpu_seconds(pids), sched(pids), switches(pids)
        b0, _ = busy_ticks()
        apps = [run.Proc([run.PEER, "app-write", link, str(size)]) for link in bridge.links]
        t0 = time.time()
        results = [s.result() for s in sinks]
        wall = time.time() - t0
        cpu1, s1, x1 = run.proc_cpu_seconds(pids), sched(pids), switches(pids)
        b1, _ = busy_ticks()
        for r in results:
            if r["bad"] != -1 or r["bytes"] != size:
                raise RuntimeError(f"ports: {r}")
        # The writers and sinks have ended but are not reaped yet: their times are whole.
        writers = run.proc_cpu_seconds([a.p.pid for a in apps])
        readers = run.proc_cpu_seconds([s.p.pid for s in sinks])
        mb = n * size / run.MB
        tick = os.sysconf("SC_CLK_TCK")
        return {
            "MB/s": mb / wall,
            "bridge ms/MB": 1000 * (cpu1 - cpu0) / mb,
            "bridge cores": (s1[0] - s0[0]) / wall,
            "bridge waiting, cores": (s1[1] - s0[1]) / wall,
            "switches/MB vol.": (x1[0] - x0[0]) / mb,
            "switches/MB forced": (x1[1] - x0[1]) / mb,
            "writers ms/MB": 1000 * writers / mb,
            "sinks ms/MB": 1000 * readers / mb,
            "machine busy, cores": (b1 - b0) / tick / wall,
        }
    finally:
        for p in apps + sinks:
            p.stop()
        bridge.stop()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--bin", default=run.BIN)
    ap.add_argument("--tools", default="Lumport,socat,C bridge")
    ap.add_argument("--rounds", type=int, default=1)
    ap.add_argument("--ports", type=int, default=32)
    args = ap.parse_args()
    run.set_bin(os.path.abspath(args.bin))
    header = None
    for _ in range(args.rounds):
        for name in args.tools.split(","):
            r = one_run(run.TOOLS[name], args.ports, 20 * run.MB)
            if header is None:
                header = list(r)
                print("| tool | " + " | ".join(header) + " |")
                print("|---" * (len(header) + 1) + "|")
            print(f"| {name} | " + " | ".join(f"{r[k]:.2f}" for k in header) + " |", flush=True)


if __name__ == "__main__":
    main()
