#!/usr/bin/env python3
"""Measures Lumport side by side with socat and a plain C bridge, each bridging a pseudo-terminal
to TCP.

All are driven the same way: the real Corvel-Lumport restores its ports from a program.ini in a
sandbox folder, socat runs as `socat pty,link=...,raw,echo=0 tcp:127.0.0.1:PORT`, and the C bridge
is `benchpeer cbridge` (one poll() loop, the floor of what any bridge can do). The peers
(benchpeer) are C++ and check every byte they receive. Prints a Markdown table and, with
--write, stores it in bench/RESULTS.md.
"""

import argparse
import ctypes
import datetime
import os
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build-bench", "bin")
PEER = os.path.join(BIN, "benchpeer")
LUMPORT = os.path.join(BIN, "Corvel-Lumport")
PLUGIN = os.path.join(BIN, "vsport.so")
CLICK = os.path.join(BIN, "bench_clicklatency")
MB = 1_000_000


def set_bin(folder):
    """Measures the programs built in FOLDER instead of this tree's build-bench/bin."""
    global BIN, PEER, LUMPORT, PLUGIN, CLICK
    BIN = folder
    PEER = os.path.join(folder, "benchpeer")
    LUMPORT = os.path.join(folder, "Corvel-Lumport")
    PLUGIN = os.path.join(folder, "vsport.so")
    CLICK = os.path.join(folder, "bench_clicklatency")


def _mount_point(field):
    # /proc/self/mountinfo writes blanks, tabs, newlines and backslashes as octal escapes.
    return re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), field)


def remove_tree(path):
    """Removes a bench folder with everything mounted in it. Running as root the program mounts
    a devpts instance of its own in its port folder; a program that was killed (or a bench
    process that took its windows along) leaves it mounted, and a mount point cannot be removed."""
    root = os.path.realpath(path)
    points = []
    try:
        with open("/proc/self/mountinfo") as f:
            for line in f:
                mp = _mount_point(line.split()[4])
                if mp == root or mp.startswith(root + "/"):
                    points.append(mp)
    except OSError:
        pass
    if points:
        libc = ctypes.CDLL(None, use_errno=True)
        MNT_DETACH, UMOUNT_NOFOLLOW = 2, 8
        for mp in sorted(points, key=len, reverse=True):
            libc.umount2(mp.encode(), MNT_DETACH | UMOUNT_NOFOLLOW)
    shutil.rmtree(path, ignore_errors=True)


# ---------------------------------------------------------------------------------------------
# processes


class Proc:
    """A started program whose stdout lines are read as they come."""

    def __init__(self, args, env=None, stdin=False):
        self.p = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  stdin=subprocess.PIPE if stdin else subprocess.DEVNULL,
                                  env=env, text=True, bufsize=1)
        self.lines = []

    def wait_line(self, prefix, timeout=120):
        end = time.time() + timeout
        for line in self.lines:
            if line.startswith(prefix):
                return line
        while time.time() < end:
            line = self.p.stdout.readline()
            if not line:
                break
            line = line.strip()
            self.lines.append(line)
            if line.startswith(prefix):
                return line
        raise RuntimeError(f"{self.p.args[:3]}: no '{prefix}' line")

    def port(self):
        return int(self.wait_line("PORT").split()[1])

    def result(self, timeout=600):
        return parse(self.wait_line("RESULT", timeout))

    def say(self, text):
        self.p.stdin.write(text + "\n")
        self.p.stdin.flush()

    def stop(self):
        if self.p.poll() is None:
            self.p.kill()
        self.p.wait()


def parse(line):
    out = {}
    for part in line.split()[2:]:
        if "=" in part:
            k, v = part.split("=", 1)
            try:
                out[k] = float(v)
            except ValueError:
                out[k] = v
    return out


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def wait_paths(paths, timeout=120):
    end = time.time() + timeout
    while time.time() < end:
        if all(os.path.exists(p) for p in paths):
            return True
        time.sleep(0.005)
    return False


def proc_cpu_seconds(pids):
    tick = os.sysconf("SC_CLK_TCK")
    total = 0.0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += (int(fields[11]) + int(fields[12])) / tick
        except OSError:
            pass
    return total


def proc_rss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def proc_fds(pid):
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return -1


# ---------------------------------------------------------------------------------------------
# the two tools


class Lumport:
    """The real program with ports restored from a program.ini in a sandbox."""

    def __init__(self, ports, timeout_ms=1, strict=False, packet_buffer=None, pack=True):
        del pack  # the program always packs with its time-out
        self.dir = tempfile.mkdtemp(prefix="lumport-bench-")
        os.makedirs(os.path.join(self.dir, "registration"))
        with open(os.path.join(self.dir, "registration", "vsport.reg"), "w") as f:
            f.write(PLUGIN + "\n")
        lines = ["[System]", "AutoRun=0", "RFC2217=0", "Language=0",
                 f"StrictBaudrate={1 if strict else 0}", f"ComPacketTimeOut={timeout_ms}"]
        if packet_buffer:
            lines.append(f"ComPacketBufferSize={packet_buffer}")
        lines += ["[VSCount]", f"Count={len(ports)}"]
        for i, (com, proto, remote, rport, lport) in enumerate(ports):
            lines += [f"[{i}]", f"COMName={com}", f"NetProtocol={proto}", f"RemoteIP={remote}",
                      f"RemotePort={rport}", f"LocalPort={lport}", "RegID=0"]
        with open(os.path.join(self.dir, "program.ini"), "w") as f:
            f.write("\n".join(lines) + "\n")
        env = dict(os.environ, LUMPORT_SANDBOX=self.dir, QT_QPA_PLATFORM="offscreen")
        self.links = [self.link(p[0]) for p in ports]
        self.t0 = time.time()
        self.p = subprocess.Popen([LUMPORT], env=env, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        if not wait_paths(self.links):
            self.stop()
            raise RuntimeError("Lumport did not create its port links")
        self.ready_seconds = time.time() - self.t0

    def link(self, com):
        return os.path.join(self.dir, "ports", com)

    def pids(self):
        return [self.p.pid]

    def stop(self):
        if self.p.poll() is None:
            self.p.send_signal(signal.SIGTERM)
            try:
                self.p.wait(20)
            except subprocess.TimeoutExpired:
                self.p.kill()
                self.p.wait()
        remove_tree(self.dir)


class PerPortProcesses:
    """One process per port, each making the port's link itself."""

    name = ""

    def __init__(self, ports, timeout_ms=1, strict=False, pack=False):
        del strict
        # Only the C bridge can pack, and only where a figure asks for it.
        self.pack_ms = timeout_ms if pack else 0
        self.dir = tempfile.mkdtemp(prefix=self.prefix)
        self.procs = []
        self.links = []
        self.t0 = time.time()
        for com, proto, remote, rport, lport in ports:
            link = self.link(com)
            self.links.append(link)
            self.procs.append(subprocess.Popen(self.command(link, proto, remote, rport, lport,
                                                            self.pack_ms),
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_paths(self.links):
            self.stop()
            raise RuntimeError(f"{self.name} did not create its links")
        self.ready_seconds = time.time() - self.t0

    def link(self, com):
        return os.path.join(self.dir, com)

    def pids(self):
        return [p.pid for p in self.procs]

    def stop(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        shutil.rmtree(self.dir, ignore_errors=True)


class Socat(PerPortProcesses):
    """One socat process per port."""

    name = "socat"
    prefix = "socat-bench-"

    @staticmethod
    def command(link, proto, remote, rport, lport, pack_ms):
        del pack_ms
        if proto == "TCP Client":
            far = f"tcp:{remote}:{rport},forever,interval=5"
        else:
            far = f"tcp-listen:{lport},bind=127.0.0.1,reuseaddr"
        return ["socat", f"pty,link={link},raw,echo=0", far]


class CBridge(PerPortProcesses):
    """The floor: benchpeer's plain poll() loop, one process per port, client or server."""

    name = "the C bridge"
    prefix = "cbridge-bench-"

    @staticmethod
    def command(link, proto, remote, rport, lport, pack_ms):
        mode, port = ("client", rport) if proto == "TCP Client" else ("server", lport)
        return [PEER, "cbridge", link, mode, str(port)] + ([str(pack_ms)] if pack_ms else [])


TOOLS = {"Lumport": Lumport, "socat": Socat, "C bridge": CBridge}


# ---------------------------------------------------------------------------------------------
# the figures; each returns one number for one tool (None when the tool cannot do it)


def app_to_net(tool, size, timeout_ms):
    sink = Proc([PEER, "sink", str(size)])
    bridge = tool([("COM1", "TCP Client", "127.0.0.1", sink.port(), "--")], timeout_ms)
    sink.wait_line("ACCEPTED")
    app = Proc([PEER, "app-write", bridge.links[0], str(size)])
    try:
        r = sink.result()
        if r["bad"] != -1 or r["bytes"] != size:
            raise RuntimeError(f"app to net: {r}")
        return r["MBps"]
    finally:
        app.stop(); sink.stop(); bridge.stop()


def net_to_app(tool, size, timeout_ms=1, read_rate=0):
    src = Proc([PEER, "source", str(size)], stdin=True)
    bridge = tool([("COM1", "TCP Client", "127.0.0.1", src.port(), "--")], timeout_ms)
    app = Proc([PEER, "app-read", bridge.links[0], str(size), str(read_rate)])
    try:
        app.wait_line("OPEN")
        src.wait_line("ACCEPTED")
        time.sleep(0.2)
        src.say("GO")
        r = app.result()
        if r["bad"] != -1 or r["bytes"] != size:
            raise RuntimeError(f"net to app: {r}")
        return r["MBps"]
    finally:
        app.stop(); src.stop(); bridge.stop()


def round_trip(tool, count, timeout_ms):
    """With a time-out the C bridge packs as the program does, so that its column is the floor
    of the figure (socat has no such rule and answers at once)."""
    echo = Proc([PEER, "echo"])
    bridge = tool([("COM1", "TCP Client", "127.0.0.1", echo.port(), "--")], timeout_ms, pack=True)
    app = Proc([PEER, "app-rtt", bridge.links[0], str(count)])
    try:
        r = app.result()
        if "p50us" not in r:
            raise RuntimeError(f"round trip: {r}")
        return r["p50us"], r["p99us"]
    finally:
        app.stop(); echo.stop(); bridge.stop()


def monitor_watch(tool, watch, size):
    if tool in (Socat, CBridge):
        return None
    sink = Proc([PEER, "sink", str(size)])
    # bench_monitor makes its sandbox in here and is killed at the end, so this folder is what
    # is left to clean: the sandbox and the port folder's devpts instance.
    tmp = tempfile.mkdtemp(prefix="lumport-monitor-")
    mon = Proc([os.path.join(BIN, "bench_monitor"), str(sink.port()), "watch" if watch else "nowatch"],
               env=dict(os.environ, TMPDIR=tmp))
    try:
        link = mon.wait_line("LINK").split(" ", 1)[1]
        sink.wait_line("ACCEPTED")
        app = Proc([PEER, "app-write", link, str(size)])
        try:
            r = sink.result()
        finally:
            app.stop()
        if r["bad"] != -1 or r["bytes"] != size:
            raise RuntimeError(f"monitor: {r}")
        return r["MBps"]
    finally:
        mon.stop(); sink.stop()
        remove_tree(tmp)


def two_piece_request(tool, count):
    """A TCP server port; the application writes a 2-byte request in two writes, the client
    connected to the port answers once it has both bytes."""
    port = free_ports(1)[0]
    bridge = tool([("COM1", "TCP Server", "--", "--", port)], 0)
    peer = Proc([PEER, "answer", str(port)])
    try:
        peer.wait_line("CONNECTED")
        time.sleep(0.2)
        app = Proc([PEER, "app-req2", bridge.links[0], str(count)])
        try:
            r = app.result()
        finally:
            app.stop()
        if "p99us" not in r:
            raise RuntimeError(f"two-piece request: {r}")
        return r["p50us"], r["p99us"]
    finally:
        peer.stop(); bridge.stop()


def many_ports(n):
    ports = free_ports(n)
    return [(f"COM{i + 1}", "TCP Server", "--", "--", ports[i]) for i in range(n)]


def idle_cost(tool, n=255, seconds=10):
    if tool is CBridge:
        return None
    bridge = tool(many_ports(n))
    try:
        time.sleep(2)
        pids = bridge.pids()
        c0, t0 = proc_cpu_seconds(pids), time.time()
        time.sleep(seconds)
        cpu = (proc_cpu_seconds(pids) - c0) / (time.time() - t0) * 100
        return cpu, proc_rss_mb(pids)
    finally:
        bridge.stop()


def start_up(tool, n=255):
    if tool is CBridge:
        return None
    bridge = tool(many_ports(n))
    try:
        return bridge.ready_seconds
    finally:
        bridge.stop()


def parallel_ports(tool, n=32, size=20 * MB):
    sinks = [Proc([PEER, "sink", str(size)]) for _ in range(n)]
    ports = [(f"COM{i + 1}", "TCP Client", "127.0.0.1", s.port(), "--") for i, s in enumerate(sinks)]
    bridge = tool(ports)
    for s in sinks:
        s.wait_line("ACCEPTED")
    apps = [Proc([PEER, "app-write", link, str(size)]) for link in bridge.links]
    try:
        t0 = time.time()
        results = [s.result() for s in sinks]
        wall = time.time() - t0
        for r in results:
            if r["bad"] != -1 or r["bytes"] != size:
                raise RuntimeError(f"parallel: {r}")
        rates = [r["MBps"] for r in results]
        return n * size / MB / wall, min(rates) / max(rates)
    finally:
        for p in apps + sinks:
            p.stop()
        bridge.stop()


def strict_rate(tool, baud, direction, seconds=10):
    """Strict baud-rate emulation at BAUD 8N1, one direction: characters delivered per second,
    from the end of the first read to the last byte, divided by the UART's rate."""
    if tool in (Socat, CBridge):
        return None
    rate = baud / 10  # 8N1: start bit, eight data bits, stop bit
    # A strict port's packet time-out is about 4.4 characters of silence, which a busy line never
    # has: what the application writes leaves in full packet buffers. At the default 10240 bytes
    # one packet holds 10.7 s of a 9600 line, so the figure uses 1024-byte packets.
    packet = 1024
    # A little more than `seconds`, so that the timed part (after the first read) lasts that long.
    size = int(rate * (seconds + 0.5)) + packet
    if direction == "a2n":
        far = Proc([PEER, "sink", str(size)])
    else:
        far = Proc([PEER, "source", str(size)], stdin=True)
    bridge = tool([("COM1", "TCP Client", "127.0.0.1", far.port(), "--")], 1, strict=True,
                  packet_buffer=packet)
    far.wait_line("ACCEPTED")
    if direction == "a2n":
        app = Proc([PEER, "app-rate", bridge.links[0], str(baud), str(size)])
        measured = far
    else:
        app = Proc([PEER, "app-rate-read", bridge.links[0], str(baud), str(size)])
        app.wait_line("OPEN")
        time.sleep(0.2)  # the port reports the application's line settings
        far.say("GO")
        measured = app
    try:
        r = measured.result()
        if r["bad"] != -1 or r["bytes"] != size:
            raise RuntimeError(f"strict {direction}: {r}")
        if r["seconds"] < seconds:
            raise RuntimeError(f"strict {direction}: timed only {r['seconds']:.1f} s")
        return ((r["bytes"] - r["first"]) / r["seconds"]) / rate
    finally:
        app.stop(); far.stop(); bridge.stop()


def soak(tool):
    """1 GB each way against slow readers, 10000 opens, 1000 TCP clients: lost bytes, fds, RSS."""
    out = {}
    size = 1000 * MB
    # application to network, slow TCP reader
    sink = Proc([PEER, "sink", str(size), str(150 * MB)])
    srv_port = free_ports(1)[0]
    bridge = tool([("COM1", "TCP Client", "127.0.0.1", sink.port(), "--"),
                   ("COM2", "TCP Server", "--", "--", srv_port)])
    pid = bridge.pids()[0]
    sink.wait_line("ACCEPTED")
    fds0, rss0 = proc_fds(pid), proc_rss_mb([pid])
    app = Proc([PEER, "app-write", bridge.links[0], str(size)])
    try:
        r = sink.result(900)
        out["lost_a2n"] = size - r["bytes"] if r["bad"] == -1 else size
        app.stop()
        oc = Proc([PEER, "openclose", bridge.links[1], "10000"])
        r = oc.result(600)
        out["openclose_ok"] = r.get("count") == 10000
        ch = Proc([PEER, "churn", str(srv_port), "1000"])
        r = ch.result(600)
        out["churn_ok"] = r.get("connected") == 1000
        time.sleep(1)
        out["fds"] = (fds0, proc_fds(pid))
        out["rss"] = (rss0, proc_rss_mb([pid]))
    finally:
        app.stop(); sink.stop(); bridge.stop()
    # network to application, slow application reader
    try:
        net_to_app(tool, size, 1, 150 * MB)
        out["lost_n2a"] = 0
    except RuntimeError:
        out["lost_n2a"] = size
    return out


# ---------------------------------------------------------------------------------------------


def click_latency(tool, seconds):
    """p99 and max ms a click on the port list waits, 255 busy ports (bench_clicklatency). The
    windows are Lumport's own: the others have none to click."""
    if tool is not Lumport:
        return None
    # Its sandbox goes in here, so that a run that fails leaves nothing elsewhere.
    tmp = tempfile.mkdtemp(prefix="lumport-click-")
    try:
        r = subprocess.run([CLICK, str(seconds)], env=dict(os.environ, TMPDIR=tmp),
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                           timeout=seconds + 180)
        lines = [l for l in r.stdout.splitlines() if l.startswith("rows=")]
        if r.returncode != 0 or not lines:
            raise RuntimeError(f"bench_clicklatency ended with {r.returncode}, no result line")
        res = {}
        for part in lines[-1].split():
            k, _, v = part.partition("=")
            res[k] = float(v)
        if res["rows"] != 255 or res["samples"] == 0:
            raise RuntimeError(f"bench_clicklatency: {lines[-1]}")
        return res["p99"], res["max"]
    finally:
        remove_tree(tmp)


def median_of(rounds, fn):
    vals = [fn() for _ in range(rounds)]
    if vals[0] is None:
        return None
    if isinstance(vals[0], tuple):
        return tuple(statistics.median(v[i] for v in vals) for i in range(len(vals[0])))
    return statistics.median(vals)


def fmt(v, digits=1):
    if v is None:
        return "n/a"
    return f"{v:.{digits}f}"


def ratio(a, b, higher_is_better=True):
    if a is None or b is None or a == 0 or b == 0:
        return "n/a"
    return f"{(a / b) if higher_is_better else (b / a):.2f}"


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--quick", action="store_true", help="small sizes, one round")
    ap.add_argument("--write", action="store_true", help="store the table in bench/RESULTS.md")
    ap.add_argument("--only", default="", help="comma-separated figure numbers")
    ap.add_argument("--tools", default="Lumport,socat,C bridge", help="which tools to measure")
    ap.add_argument("--bin", default=BIN, help="folder of the built programs (another build)")
    args = ap.parse_args()
    set_bin(os.path.abspath(args.bin))
    for name in list(TOOLS):
        if name not in args.tools.split(","):
            del TOOLS[name]
    rounds = 1 if args.quick else args.rounds
    big = 20 * MB if args.quick else 200 * MB
    rtts = 2000 if args.quick else 20000
    only = set(args.only.split(",")) if args.only else None

    rows = []

    def figure(num, name, unit, fn, higher=True, digits=1):
        if only and str(num) not in only:
            return
        vals = {}
        for tname, tool in TOOLS.items():
            try:
                vals[tname] = median_of(rounds, lambda: fn(tool))
            except Exception as e:  # a failed figure is reported, the run goes on
                print(f"figure {num} {tname}: {e}", file=sys.stderr)
                vals[tname] = "failed"
        parts = name.split(" / ")
        units = unit.split(" / ")
        for i, part in enumerate(parts):
            cells = {}
            for tname in ("Lumport", "socat", "C bridge"):
                v = vals.get(tname)
                if isinstance(v, tuple):
                    v = v[i]
                cells[tname] = v
            hb = higher[i] if isinstance(higher, tuple) else higher

            def shown(v):
                return v if isinstance(v, str) else fmt(v if isinstance(v, float) else None, digits)

            l, s_ = cells["Lumport"], cells["socat"]
            rows.append((f"{num}. {part}", units[i], shown(l), shown(s_), shown(cells["C bridge"]),
                         ratio(l if isinstance(l, float) else None,
                               s_ if isinstance(s_, float) else None, hb)))
        print(rows[-1], file=sys.stderr)

    figure(1, "app to network, time-out 0", "MB/s", lambda t: app_to_net(t, big, 0))
    figure(1, "app to network, time-out 1 ms", "MB/s", lambda t: app_to_net(t, big, 1))
    figure(2, "network to app (checked)", "MB/s", lambda t: net_to_app(t, big))
    figure(3, "round trip p50, time-out 0 / round trip p99, time-out 0", "µs / µs",
           lambda t: round_trip(t, rtts, 0), (False, False))
    figure(3, "round trip p50, time-out 1 ms / round trip p99, time-out 1 ms", "µs / µs",
           lambda t: round_trip(t, rtts, 1), (False, False))
    figure(4, "idle CPU, 255 ports / idle memory, 255 ports", "% of a core / MB RSS",
           lambda t: idle_cost(t, 255, 3 if args.quick else 10), (False, False), 2)
    figure(5, "start-up until 255 links exist", "s", lambda t: start_up(t), False, 3)
    figure(6, "32 ports at once, total / fairness (slowest÷fastest)", "MB/s / ratio",
           lambda t: parallel_ports(t, 32, 2 * MB if args.quick else 20 * MB), (True, True), 2)
    figure(7, "monitor closed, app to network", "MB/s", lambda t: monitor_watch(t, False, big))
    figure(7, "monitor watching, app to network", "MB/s", lambda t: monitor_watch(t, True, big))
    for baud in (9600, 115200):
        for direction, label in (("a2n", "app to network"), ("n2a", "network to app")):
            figure(8, f"strict {baud} 8N1 {label}, delivered ÷ UART rate", "ratio",
                   lambda t, b=baud, d=direction: strict_rate(t, b, d, 4 if args.quick else 10),
                   True, 3)
    figure(10, "TCP server port, 2-piece request p50 / TCP server port, 2-piece request p99",
           "µs / µs", lambda t: two_piece_request(t, 200 if args.quick else 1000), (False, False))
    figure(11, "click latency p99, 255 busy ports / click latency max, 255 busy ports", "ms / ms",
           lambda t: click_latency(t, 3 if args.quick else 10), (False, False), 2)

    soak_text = []
    if not only or "9" in only:
        for tname, tool in TOOLS.items():
            if tool is CBridge:  # one connection per process, no open/close cycle to survive
                continue
            try:
                s = soak(tool)
                soak_text.append(
                    f"- {tname}: bytes lost app→net {s['lost_a2n']}, net→app {s['lost_n2a']}; "
                    f"10000 open/close {'ok' if s['openclose_ok'] else 'FAILED'}; "
                    f"1000 TCP clients {'ok' if s['churn_ok'] else 'FAILED'}; "
                    f"descriptors {s['fds'][0]} → {s['fds'][1]}; "
                    f"RSS {s['rss'][0]:.1f} → {s['rss'][1]:.1f} MB")
            except Exception as e:
                soak_text.append(f"- {tname}: soak failed: {e}")

    table = ["| figure | unit | Lumport | socat | C bridge | ratio (Lumport vs socat, >1 better) |",
             "|---|---|---|---|---|---|"]
    table += ["| " + " | ".join(r) + " |" for r in rows]
    text = "\n".join(table)
    if soak_text:
        text += "\n\nSoak (figure 9; descriptors and memory are the bridge process's):\n\n" + "\n".join(soak_text)
    print(text)
    if args.write:
        head = (f"# Benchmark results\n\nMeasured {datetime.date.today().isoformat()} on this "
                f"machine: {os.cpu_count()} cores, medians of {rounds} rounds. "
                f"Repeat with `bench/run.sh` (add `--write` to store the table here).\n\n")
        path = os.path.join(ROOT, "bench", "RESULTS.md")
        # The written sections below the table (each under a "## " heading) survive a new run.
        notes = ""
        if os.path.exists(path):
            with open(path) as f:
                old = f.read()
            mark = old.find("\n## ")
            if mark >= 0:
                notes = old[mark:]
        with open(path, "w") as f:
            f.write(head + text + "\n" + notes)


if __name__ == "__main__":
    main()
