"""Runs the shell and the bare WebKitGTK floor programs side by side and prints
what each costs: start-up time and memory, bridge round trips, channel streams.

Started by bench/run, which builds the programs and provides a display. Only
the standard library is used. A loopback HTTP server plays the hosted
application and collects what the pages report; every program is started in a
session of its own and ended by its process group id.
"""
import argparse
import http.server
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse
from pathlib import Path

MIB = 1 << 20


# ---- the loopback server ------------------------------------------------------

class Hub:
    """What the server shows and what it has heard, shared with its threads."""

    def __init__(self):
        self.cond = threading.Condition()
        self.page = "<!DOCTYPE html><title>idle</title>"
        self.loaded = {}   # launch id -> monotonic time of its load report
        self.results = []  # JSON bodies posted to /result
        self.marks = {}    # mark name -> CPU time by role, taken when the page posts it
        self.launch = None  # the program whose page is running

    def note_mark(self, name):
        """Samples the running program's CPU time before the page goes on."""
        with self.cond:
            launch = self.launch
        cpu = cpu_by_role(launch.proc.pid) if launch else {}
        with self.cond:
            self.marks[name] = cpu

    def show(self, html):
        with self.cond:
            self.page = html

    def note_loaded(self, launch):
        with self.cond:
            self.loaded.setdefault(launch, time.monotonic())
            self.cond.notify_all()

    def note_result(self, value):
        with self.cond:
            self.results.append(value)
            self.cond.notify_all()

    def wait(self, predicate, timeout, what, alive):
        """Waits until `predicate()` (called under the lock) is truthy."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                value = predicate()
                if value:
                    return value
                if not alive():
                    raise RuntimeError(f"the program ended while waiting for {what}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise RuntimeError(f"timed out waiting for {what}")
                self.cond.wait(min(left, 0.2))


def serve(hub, port):
    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *args):
            pass

        def answer(self, status, body=b"", content_type="text/plain"):
            try:
                self.send_response(status)
                self.send_header("Content-Type", content_type)
                self.send_header("Content-Length", str(len(body)))
                self.send_header("Cache-Control", "no-store")
                self.send_header("Access-Control-Allow-Origin", "*")
                self.send_header("Access-Control-Allow-Headers", "*")
                self.end_headers()
                self.wfile.write(body)
            except OSError:
                pass  # the program was ended once its page had reported

        def do_OPTIONS(self):
            self.answer(204)

        def do_GET(self):
            with hub.cond:
                page = hub.page
            self.answer(200, page.encode(), "text/html; charset=utf-8")

        def do_POST(self):
            url = urllib.parse.urlsplit(self.path)
            body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
            query = urllib.parse.parse_qs(url.query)
            if url.path == "/loaded":
                hub.note_loaded(query.get("launch", [""])[0])
            elif url.path == "/mark":
                hub.note_mark(query.get("name", [""])[0])
            elif url.path == "/result":
                try:
                    hub.note_result(json.loads(body))
                except ValueError as e:
                    hub.note_result({"error": f"unreadable result: {e}"})
            self.answer(200)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def hosted_startup_page(launch):
    return ("<!DOCTYPE html><html><head><meta charset='UTF-8'><title>hosted</title></head>"
            "<body><p>The hosted application.</p><script>"
            "window.addEventListener('load', () => "
            f"fetch('/loaded?launch={launch}', {{method: 'POST'}}));"
            "</script></body></html>")


# ---- processes and their memory -----------------------------------------------

def process_table():
    """pid -> (ppid, process group, command name) of every process."""
    table = {}
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                data = f.read()
        except OSError:
            continue
        close = data.rindex(b")")
        fields = data[close + 2:].split()
        if fields[0] == b"Z":
            continue
        comm = data[data.index(b"(") + 1:close].decode(errors="replace")
        table[int(name)] = (int(fields[1]), int(fields[2]), comm)
    return table


def descendants(root, table):
    children = {}
    for pid, (ppid, _, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = [], [root]
    while todo:
        pid = todo.pop()
        if pid in table:
            found.append(pid)
        todo.extend(children.get(pid, []))
    return found


ROLES = {"WebKitWebProces": "web process", "WebKitNetworkPr": "network process"}


def cpu_by_role(root):
    """CPU time in ns of the program's main thread, its other threads, and its
    descendants by kind, summed over their threads (schedstat)."""
    out = {}
    table = process_table()
    for pid in descendants(root, table):
        try:
            tids = os.listdir(f"/proc/{pid}/task")
        except OSError:
            continue
        for tid in tids:
            try:
                with open(f"/proc/{pid}/task/{tid}/schedstat") as f:
                    ns = int(f.read().split()[0])
            except (OSError, ValueError, IndexError):
                continue
            if pid == root:
                role = "UI process, main thread" if int(tid) == root else "UI process, other threads"
            else:
                role = ROLES.get(table[pid][2], table[pid][2])
            out[role] = out.get(role, 0) + ns
    return out


def cpu_between(marks, start, end):
    a, b = marks.get(start, {}), marks.get(end, {})
    return {role: b[role] - a.get(role, 0) for role in b}


def peak_rss_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


class Launch:
    """One program started in a session of its own, with its process tree's
    peak memory sampled while it runs.

    Peak RSS is the sum, over the program and every descendant seen (the WebKit
    web and network processes), of each process's own peak resident size
    (VmHWM). Each process is read every `interval` seconds and once more when
    sampling stops, so a process that ends early still counts with the peak it
    reached. Shared library pages count once per process that maps them."""

    def __init__(self, argv, env, log, interval=0.1):
        self.log = log
        self.peaks = {}  # pid -> (command name, KiB)
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL,
                                     stdout=log, stderr=log, start_new_session=True)
        self._stop = threading.Event()
        self._interval = interval
        self._thread = threading.Thread(target=self._sample_loop, daemon=True)
        self._thread.start()

    def alive(self):
        return self.proc.poll() is None

    def _sample(self):
        table = process_table()
        for pid in descendants(self.proc.pid, table):
            kib = peak_rss_kib(pid)
            if kib is not None:
                name = table[pid][2]
                self.peaks[pid] = (name, max(kib, self.peaks.get(pid, (name, 0))[1]))

    def _sample_loop(self):
        while not self._stop.wait(self._interval):
            self._sample()

    def stop_sampling(self):
        self._stop.set()
        self._thread.join()
        self._sample()
        return sum(kib for _, kib in self.peaks.values())

    def end(self):
        """Kills the program's process group and waits until it is gone."""
        self._stop.set()
        self._thread.join()
        group = self.proc.pid
        try:
            os.killpg(group, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait()
        self.log.close()
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            if not any(pgrp == group for _, pgrp, _ in process_table().values()):
                return
            time.sleep(0.05)

    def log_tail(self):
        if not self.log.closed:
            self.log.flush()
        with open(self.log.name, errors="replace") as f:
            return "".join(f.readlines()[-20:])


class Programs:
    def __init__(self, build, pages, port, workdir):
        self.shell = build / "brindlewax"
        self.floor_startup = build / "bench" / "floor_startup"
        self.floor_bridge = build / "bench" / "floor_bridge"
        self.pages = pages
        self.port = port
        self.hosted = f"http://127.0.0.1:{port}/"
        self.workdir = workdir
        self.homes = {}

    def env(self, who):
        """A HOME of its own per program, kept across its launches (a warm profile)."""
        home = self.homes.get(who)
        if home is None:
            home = self.workdir / f"home-{who}"
            for sub in (".local/share", ".cache", ".config"):
                (home / sub).mkdir(parents=True, exist_ok=True)
            self.homes[who] = home
        env = dict(os.environ)
        env.pop("BRIDGE_WEBVIEW_AUTOMATION", None)
        # The floors run their web processes in WebKit's sandbox, as the shell
        # does; the start-up benchmark also runs one without it.
        env["FLOOR_SANDBOX"] = "1"
        env.update(HOME=str(home), XDG_DATA_HOME=str(home / ".local/share"),
                   XDG_CACHE_HOME=str(home / ".cache"), XDG_CONFIG_HOME=str(home / ".config"))
        return env

    def start(self, who, argv, extra_env=None):
        log = open(self.workdir / f"{who}.log", "a")
        env = self.env(who)
        env.update(extra_env or {})
        return Launch([str(a) for a in argv], env, log)


# ---- statistics -----------------------------------------------------------------

def percentile(values, p):
    ordered = sorted(values)
    k = (len(ordered) - 1) * p / 100
    lo, hi = int(k), min(int(k) + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


def ratio(a, b):
    return a / b if b else float("nan")


# ---- the benchmarks -----------------------------------------------------------------

def bench_startup(progs, hub, launches):
    """Wall time from exec to the hosted page's load report, and peak RSS, of the
    shell, of the floor (sandboxed, as the shell is) and of the floor without
    WebKit's sandbox, which tells what the sandbox itself costs."""
    runners = [("shell", [progs.shell], None), ("floor", [progs.floor_startup, progs.hosted], None),
               ("unconfined", [progs.floor_startup, progs.hosted], {"FLOOR_SANDBOX": "0"})]
    times = {who: [] for who, _, _ in runners}
    rss = {who: [] for who, _, _ in runners}
    processes = {}
    launch_no = 0
    # One launch each that is not counted: it creates the profile folders.
    for i in range(launches + 1):
        order = runners if i % 2 == 0 else runners[::-1]
        for who, argv, extra_env in order:
            launch_no += 1
            tag = str(launch_no)
            hub.show(hosted_startup_page(tag))
            launch = progs.start(f"startup-{who}", argv, extra_env)
            try:
                at = hub.wait(lambda: hub.loaded.get(tag), 60, f"{who} to load the hosted page",
                              launch.alive)
                elapsed = at - launch.started
                # Late growth right after the load event still counts.
                time.sleep(0.5)
                kib = launch.stop_sampling()
            except RuntimeError as e:
                raise RuntimeError(f"{e}\n{launch.log_tail()}") from None
            finally:
                launch.end()
            if i > 0:
                times[who].append(elapsed * 1000)
                rss[who].append(kib / 1024)
            processes[who] = ", ".join(sorted(n for n, _ in launch.peaks.values()))
        if i > 0:
            print(f"  startup launch {i}/{launches}: "
                  + "  ".join(f"{w} {times[w][-1]:.0f} ms" for w, _, _ in runners), file=sys.stderr)
    return {"times": times, "rss": rss, "processes": processes}


def install_link_handler(progs, who):
    """The product's desktop entry, running this build, in the HOME of `who`, with
    the desktop database refreshed as Debian's trigger does: `gio open` of a
    brindlewax: link then starts the shell, or hands the link to the one running."""
    env = progs.env(who)
    apps = Path(env["XDG_DATA_HOME"]) / "applications"
    apps.mkdir(parents=True, exist_ok=True)
    entry = Path(__file__).resolve().parents[1] / "resources/linux/com.kestrune.brindlewax.desktop"
    text = entry.read_text().replace("\nExec=brindlewax ", f"\nExec={progs.shell} ")
    (apps / "com.kestrune.brindlewax.desktop").write_text(text)
    subprocess.run(["update-desktop-database", str(apps)], check=True)
    return env


def shells_in(home, shell):
    """Process ids of the shells started with this HOME."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") != str(shell.resolve()):
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"HOME={home}".encode() in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def kill_shells_in(home, shell):
    """Ends the shells that another program (gio) started with this HOME, and
    waits until they are gone; their web view processes end with them."""
    for pid in shells_in(home, shell):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
    deadline = time.monotonic() + 10
    while shells_in(home, shell) and time.monotonic() < deadline:
        time.sleep(0.05)


def bench_deeplink(progs, hub, launches):
    """Time from `gio open` of a brindlewax: link to the deep page's load report
    while the shell runs, against a plain start (exec to the front page's load
    report, as `startup` takes it) and a deep start by `gio open` with no shell
    running. The three alternate, each in a HOME of its own."""
    link = f"brindlewax://127.0.0.1:{progs.port}"
    running_env = install_link_handler(progs, "deeplink-running")
    cold_env = install_link_handler(progs, "deeplink-cold")
    times = {"running": [], "plain": [], "cold": []}

    def timed(tag, start, alive):
        hub.show(hosted_startup_page(tag))
        began = time.monotonic()
        start()
        return (hub.wait(lambda: hub.loaded.get(tag), 60, f"the page of {tag}", alive) - began) * 1000

    hub.show(hosted_startup_page("keeper"))
    keeper = progs.start("deeplink-running", [progs.shell])
    try:
        hub.wait(lambda: hub.loaded.get("keeper"), 60, "the running shell's front page", keeper.alive)
        # One round that is not counted: it creates the other profiles.
        for i in range(launches + 1):
            running = timed(f"running-{i}", lambda: subprocess.run(
                ["gio", "open", f"{link}/docs/{i}?tab=2#c7"], env=running_env, check=True), keeper.alive)
            plain_launch = []
            try:
                plain = timed(f"plain-{i}", lambda: plain_launch.append(progs.start("deeplink-plain", [progs.shell])),
                              lambda: plain_launch[0].alive())
            finally:
                for launch in plain_launch:
                    launch.end()
            if shells_in(cold_env["HOME"], progs.shell):
                raise RuntimeError("a shell started by the last deep start is still running")
            try:
                cold = timed(f"cold-{i}", lambda: subprocess.run(
                    ["gio", "open", f"{link}/docs/{i}?tab=2#c7"], env=cold_env, check=True), lambda: True)
            finally:
                kill_shells_in(cold_env["HOME"], progs.shell)
            if i > 0:
                times["running"].append(running)
                times["plain"].append(plain)
                times["cold"].append(cold)
                print(f"  deep link round {i}/{launches}: running {running:.0f} ms  plain start {plain:.0f} ms  "
                      f"deep start {cold:.0f} ms", file=sys.stderr)
    except RuntimeError as e:
        raise RuntimeError(f"{e}\n{keeper.log_tail()}") from None
    finally:
        keeper.end()
    return times


def report_deeplink(times):
    rows = [["measure", "median (ms)", "fastest (ms)", "p90 (ms)", "against a plain start"]]
    plain = statistics.median(times["plain"])
    for key, name in (("running", "gio open to the deep page's load, shell running"),
                      ("plain", "plain start: exec to the front page's load"),
                      ("cold", "gio open to the deep page's load, no shell running")):
        t = times[key]
        rows.append([f"{name}, {len(t)} times", f"{statistics.median(t):.0f}", f"{min(t):.0f}",
                     f"{percentile(t, 90):.0f}", f"{ratio(statistics.median(t), plain):.2f}x"])
    return table(rows)


def page_run(progs, hub, who, page, query, timeout, extra_env=None):
    """Opens a benchmark page in the shell (through a deep link that its start page
    turns into the local page) or in the floor program, and returns what it reports."""
    report = f"http://127.0.0.1:{progs.port}/result"
    q = urllib.parse.urlencode(dict(query, report=report))
    with hub.cond:
        hub.results.clear()
        hub.marks.clear()
    if who == "shell":
        # A deep link that the benchmark's start page turns into its local page.
        launch = progs.start(f"{page}-shell", [progs.shell, f"http://127.0.0.1:{progs.port}/bench-local/{page}?{q}"])
    else:
        launch = progs.start(f"{page}-floor",
                             [progs.floor_bridge, progs.pages, f"floor://localhost/{page}?{q}"], extra_env)
    with hub.cond:
        hub.launch = launch
    try:
        result = hub.wait(lambda: hub.results[0] if hub.results else None, timeout,
                          f"the {who}'s {page} results", launch.alive)
    except RuntimeError as e:
        raise RuntimeError(f"{e}\n{launch.log_tail()}") from None
    finally:
        with hub.cond:
            hub.launch = None
        launch.end()
    if "error" in result:
        raise RuntimeError(f"{who} {page}: {result['error']}")
    with hub.cond:
        result["marks"] = dict(hub.marks)
    return result


def add_cpu(total, marks, phase):
    for role, ns in cpu_between(marks, phase + "-start", phase + "-end").items():
        total[role] = total.get(role, 0) + ns


def bench_bridge(progs, hub, rounds, calls):
    """Round trips of the shell, of the floor's bare scheme handler ("floor") and
    of the floor's posted message answered by one evaluated statement
    ("message"), launched in turn, the order rotating each round."""
    runners = [("shell", {}), ("floor", {}), ("message", {"via": "message"})]
    small = {who: [] for who, _ in runners}
    medium = {who: [] for who, _ in runners}
    big = {"shell": [], "floor": []}
    on_ui = []
    with_window = []
    store_sets = []
    cpu = {who: {} for who, _ in runners}
    rounds_median = {who: [] for who, _ in runners}
    for i in range(rounds):
        for who, query in runners[i % 3:] + runners[:i % 3]:
            r = page_run(progs, hub, who, "bridge.html", dict(query, n=calls), 300)
            small[who] += r["small_ms"]
            medium[who] += r["medium_ms"]
            rounds_median[who].append(statistics.median(r["small_ms"]))
            on_ui += r.get("on_ui_ms", [])
            with_window += r.get("with_window_ms", [])
            if r.get("store_sets_per_s"):
                store_sets.append(r["store_sets_per_s"])
            add_cpu(cpu[who], r["marks"], "small")
            # 1 MiB goes each way: two MiB moved per round trip.
            if who in big:
                big[who] += [2 * r["big_bytes"] / (ms / 1000) / 1e6 for ms in r["big_ms"]]
            print(f"  bridge round {i + 1}/{rounds} {who}: median "
                  f"{statistics.median(r['small_ms']) * 1000:.0f} us, 64 KiB "
                  f"{statistics.median(r['medium_ms']) * 1000:.0f} us", file=sys.stderr)
    calls_made = {who: len(v) + rounds for who, v in small.items()}
    cpu_per_call = {who: {role: ns / calls_made[who] / 1000 for role, ns in c.items()}
                    for who, c in cpu.items()}
    return {"small": small, "medium": medium, "on_ui": on_ui, "with_window": with_window, "store_sets": store_sets, "big": big,
            "cpu_us": cpu_per_call, "round_medians": rounds_median}


# The floor with the shell's ingredients added one at a time, then the shell's
# two paths: (name, program, page query, FLOOR_WITH).
BISECT_STEPS = [
    ("floor: bare scheme handler", "floor", {}, ""),
    ("+ web-process extension", "floor", {}, "ext"),
    ("+ persistent profile and cookie storage", "floor", {}, "ext,profile"),
    ("+ the shell's web view settings", "floor", {}, "ext,profile,settings"),
    ("+ web view packed in a box", "floor", {}, "ext,profile,settings,box"),
    ("+ the shell's request and reply headers", "floor", {"hdr": "1"}, "ext,profile,settings,box,headers"),
    ("shell: scheme path (small bytes payload)", "shell", {"via": "scheme"}, None),
    ("shell: posted-message path", "shell", {}, None),
    ("floor: posted message, one evaluated reply", "floor", {"via": "message"}, ""),
    ("+ posted through the extension's window.ipc", "floor", {"via": "ipc"}, "ext"),
    ("+ profile, settings and box on that path", "floor", {"via": "ipc"}, "ext,profile,settings,box"),
]


def bench_bisect(progs, hub, rounds, calls):
    """Small-call medians of each step, launched in turn, the order rotating."""
    ext = str(progs.shell.parent / "brindlewax-webext")
    samples = [[] for _ in BISECT_STEPS]
    for i in range(rounds):
        order = list(range(len(BISECT_STEPS)))
        order = order[i % len(order):] + order[:i % len(order)]
        for k in order:
            name, who, query, ingredients = BISECT_STEPS[k]
            env = None if ingredients is None else {"FLOOR_WITH": ingredients, "FLOOR_EXTENSIONS": ext}
            r = page_run(progs, hub, who, "bridge.html", dict(query, n=calls, only="small"), 300, env)
            samples[k] += r["small_ms"]
            print(f"  bisect round {i + 1}/{rounds} {name}: median "
                  f"{statistics.median(r['small_ms']) * 1000:.0f} us", file=sys.stderr)
    return [(name, statistics.median(v) * 1000, percentile(v, 99) * 1000)
            for (name, *_), v in zip(BISECT_STEPS, samples)]


def report_bisect(rows):
    base = rows[0][1]
    out = [["small call, median of all launches", "median (us)", "p99 (us)", "vs the bare floor"]]
    for name, median, p99 in rows:
        out.append([name, f"{median:.0f}", f"{p99:.0f}", f"{ratio(median, base):.2f}x"])
    return table(out)


def bench_channel(progs, hub, mib):
    out = {}
    for who in ("shell", "floor"):
        r = page_run(progs, hub, who, "channel.html", {"mib": mib}, 600)
        for kind in ("raw", "json"):
            r[kind]["cpu_us"] = {role: ns / r[kind]["messages"] / 1000 for role, ns in
                                 cpu_between(r["marks"], kind + "-start", kind + "-end").items()}
        out[who] = r
        print(f"  channel {who}: raw {r['raw']['ms']:.0f} ms, json {r['json']['ms']:.0f} ms",
              file=sys.stderr)
    return out


def bench_shell(progs, hub, mib):
    """A child's output streamed to a page (raw pieces and 4 KiB lines), beside
    `cat file > /dev/null` and the channel floor, in one run."""
    path = progs.workdir / "output.txt"
    line = b"x" * 4095 + b"\n"
    with open(path, "wb") as f:
        for _ in range(mib * 256):
            f.write(line)
    size = path.stat().st_size
    start = time.monotonic()
    subprocess.run(f"cat '{path}' > /dev/null", shell=True, check=True)
    cat_s = time.monotonic() - start
    floor = page_run(progs, hub, "floor", "channel.html", {"mib": mib}, 600)
    shell = page_run(progs, hub, "shell", "shell.html", {"file": str(path)}, 1200)
    for kind in ("raw", "lines"):
        if shell[kind]["bytes"] != size:
            raise RuntimeError(f"shell {kind}: {shell[kind]['bytes']} bytes arrived of {size}")
        shell[kind]["cpu_us"] = {role: ns / shell[kind]["messages"] / 1000 for role, ns in
                                 cpu_between(shell["marks"], kind + "-start", kind + "-end").items()}
    print(f"  shell spawn: raw {shell['raw']['ms']:.0f} ms, lines {shell['lines']['ms']:.0f} ms",
          file=sys.stderr)
    return {"bytes": size, "cat_s": cat_s, "floor": floor, "shell": shell}


def ui_sample(pid):
    """(resident KiB, open descriptors, threads) of one process, or None once it is gone."""
    try:
        status = Path(f"/proc/{pid}/status").read_text()
        fds = len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None
    fields = dict(line.split(":", 1) for line in status.splitlines() if ":" in line)
    return int(fields["VmRSS"].split()[0]), fds, int(fields["Threads"])


def bench_soak(progs, hub, calls, events, streams):
    """One launch answering many small calls, events and channel streams; the UI
    process's resident memory, descriptors and threads sampled every second."""
    rounds = 20
    samples = []  # (seconds since start, KiB, descriptors, threads, rounds done)
    stop = threading.Event()
    launch_box = {}

    def sampler():
        t0 = time.monotonic()
        while not stop.wait(1.0):
            launch = launch_box.get("launch")
            if launch is None:
                with hub.cond:
                    launch = hub.launch
                if launch is None:
                    continue
                launch_box["launch"] = launch
            got = ui_sample(launch.proc.pid)
            if got:
                with hub.cond:
                    done = len(hub.marks)
                samples.append((time.monotonic() - t0, *got, done))

    thread = threading.Thread(target=sampler, daemon=True)
    thread.start()
    try:
        page_run(progs, hub, "shell", "soak.html",
                 {"calls": calls, "events": events, "streams": streams, "rounds": rounds}, 3600)
    finally:
        stop.set()
        thread.join()
    return {"samples": samples, "rounds": rounds, "calls": calls, "events": events, "streams": streams}


def report_soak(soak):
    samples = soak["samples"]
    if not samples:
        print("soak: no samples")
        return
    # Warm-up: everything before the first round was marked done.
    warm = [s for s in samples if s[4] >= 1] or samples
    first, last = warm[0], warm[-1]
    rows = [["second", "rounds done", "RSS (MiB)", "descriptors", "threads"]]
    step = max(1, len(samples) // 30)
    for s in samples[::step] + ([samples[-1]] if (len(samples) - 1) % step else []):
        rows.append([f"{s[0]:.0f}", str(s[4]), f"{s[1] / 1024:.1f}", str(s[2]), str(s[3])])
    print(f"soak: {soak['calls']} calls, {soak['events']} events, {soak['streams']} channel streams"
          f" in {soak['rounds']} rounds, {samples[-1][0]:.0f} s")
    print(table(rows))
    print(f"after warm-up (round 1 done, second {first[0]:.0f}): RSS {first[1] / 1024:.1f} -> "
          f"{last[1] / 1024:.1f} MiB ({(last[1] - first[1]) / 1024:+.1f}), peak {max(s[1] for s in warm) / 1024:.1f};"
          f" descriptors {first[2]} -> {last[2]}; threads {first[3]} -> {last[3]}")


# ---- the table ------------------------------------------------------------------------

def table(rows):
    widths = [max(len(r[i]) for r in rows) for i in range(len(rows[0]))]
    lines = []
    for n, r in enumerate(rows):
        lines.append("  ".join(c.ljust(w) if i == 0 else c.rjust(w)
                               for i, (c, w) in enumerate(zip(r, widths))))
        if n == 0:
            lines.append("  ".join("-" * w for w in widths))
    return "\n".join(lines)


def report(startup, bridge, channel, args, shell=None):
    rows = [["measure", "shell", "floor", "shell/floor", "goal"]]
    if startup:
        t, m = startup["times"], startup["rss"]
        ts, tf = statistics.median(t["shell"]), statistics.median(t["floor"])
        ms, mf = statistics.median(m["shell"]), statistics.median(m["floor"])
        rows.append([f"start-up to hosted load, median of {len(t['shell'])} (ms)",
                     f"{ts:.0f}", f"{tf:.0f}", f"{ratio(ts, tf):.2f}x", "<= 1.10x"])
        rows.append(["start-up, fastest (ms)", f"{min(t['shell']):.0f}", f"{min(t['floor']):.0f}",
                     f"{ratio(min(t['shell']), min(t['floor'])):.2f}x", ""])
        rows.append(["start-up peak RSS, process tree, median (MiB)",
                     f"{ms:.0f}", f"{mf:.0f}", f"{ratio(ms, mf):.2f}x", ""])
        tu, mu = statistics.median(t["unconfined"]), statistics.median(m["unconfined"])
        rows.append(["  the sandbox's own cost: floor sandboxed | unconfined, start-up median (ms)", "",
                     f"{tf:.0f} | {tu:.0f}", f"{ratio(tf, tu):.2f}x", ""])
        rows.append(["  the shell against the unconfined floor, start-up median (ms)", f"{ts:.0f}",
                     f"{tu:.0f}", f"{ratio(ts, tu):.2f}x", ""])
        rows.append(["  the sandbox's own cost: peak RSS sandboxed | unconfined floor (MiB)", "",
                     f"{mf:.0f} | {mu:.0f}", f"{ratio(mf, mu):.2f}x", ""])
    if bridge:
        s, b, md = bridge["small"], bridge["big"], bridge["medium"]
        ms, mf, mm = (statistics.median(s[w]) for w in ("shell", "floor", "message"))
        ps, pf, pm = (percentile(s[w], 99) for w in ("shell", "floor", "message"))
        rows.append([f"small call round trip, median of {len(s['shell'])} (us)",
                     f"{ms * 1000:.0f}", f"{mm * 1000:.0f}", f"{ratio(ms, mm):.2f}x",
                     "<= 1.10x posted-message floor"])
        rows.append(["  against the scheme floor (us)", "", f"{mf * 1000:.0f}", f"{ratio(ms, mf):.2f}x",
                     "< 1.00x"])
        vs, vm = (statistics.mean(s[w]) for w in ("shell", "message"))
        rows.append([f"small call round trip, mean of {len(s['shell'])} (us; posted-message floor)",
                     f"{vs * 1000:.0f}", f"{vm * 1000:.0f}", f"{ratio(vs, vm):.2f}x", "<= 1.10x"])
        rows.append(["small call round trip, p99 (us; posted-message floor)", f"{ps * 1000:.0f}",
                     f"{pm * 1000:.0f}", f"{ratio(ps, pm):.2f}x", "<= 1.3x"])
        ds, df, dm = (statistics.median(md[w]) for w in ("shell", "floor", "message"))
        rows.append([f"64 KiB JSON call, median of {len(md['shell'])} (us; posted-message floor)",
                     f"{ds * 1000:.0f}", f"{dm * 1000:.0f}", f"{ratio(ds, dm):.2f}x",
                     "<= 1.3x"])
        rows.append(["  64 KiB JSON call, scheme floor | posted-message floor (us)", "",
                     f"{df * 1000:.0f} | {dm * 1000:.0f}", "", ""])
        if bridge["on_ui"]:
            mu = statistics.median(bridge["on_ui"])
            rows.append(["  the same, command run on the worker pool, median (us)",
                         f"{mu * 1000:.0f}", "", f"{ratio(mu, mf):.2f}x", ""])
        if bridge.get("with_window"):
            # The window query's own time: a query and a small call, less a small call.
            mw = statistics.median(bridge["with_window"]) - ms
            rows.append(["window query (`plugin:window|inner_size`), median (us; a query and a small "
                         "call, less a small call)", f"{mw * 1000:.0f}", f"{mm * 1000:.0f}",
                         f"{ratio(mw, mm):.2f}x", "<= 1.15x posted-message floor"])
        if bridge["store_sets"]:
            rows.append(["store `set` from the page, median (round trips/s; floor: small calls/s)",
                         f"{statistics.median(bridge['store_sets']):.0f}", f"{1000 / mf:.0f}",
                         f"{ratio(1000 / mf, statistics.median(bridge['store_sets'])):.2f}x", ""])
        bs, bf = statistics.median(b["shell"]), statistics.median(b["floor"])
        rows.append([f"1 MiB echo, median of {len(b['shell'])} (MB/s, both ways; scheme floor)",
                     f"{bs:.0f}", f"{bf:.0f}", f"{ratio(bs, bf):.2f}x", ">= 0.95x"])
    if channel:
        for kind, label in (("raw", "1 MiB raw"), ("json", "4 KiB JSON")):
            s, f = channel["shell"][kind], channel["floor"][kind]
            mbs = s["bytes"] / (s["ms"] / 1000) / 1e6
            mbf = f["bytes"] / (f["ms"] / 1000) / 1e6
            rows.append([f"channel, {args.mib} MiB as {label} (MB/s)",
                         f"{mbs:.0f}", f"{mbf:.0f}", f"{ratio(mbs, mbf):.2f}x", ""])
            rows.append([f"channel, {label} messages/s",
                         f"{s['messages'] / (s['ms'] / 1000):.0f}",
                         f"{f['messages'] / (f['ms'] / 1000):.0f}", "", ""])
        if bridge:
            mf = statistics.median(bridge["small"]["floor"])
            bf = statistics.median(bridge["big"]["floor"])
            rows.append(["  floor of the round trips: 1 MiB echo (MB/s, one way)",
                         "", f"{bf / 2:.0f}", "", ""])
            rows.append(["  floor of the round trips: small calls/s", "",
                         f"{1000 / mf:.0f}", "", ""])
    if shell:
        mb = lambda r: r["bytes"] / (r["ms"] / 1000) / 1e6
        floor_raw, floor_json = mb(shell["floor"]["raw"]), mb(shell["floor"]["json"])
        raw, lines = mb(shell["shell"]["raw"]), mb(shell["shell"]["lines"])
        mib = shell["bytes"] >> 20
        rows.append([f"spawn output, {mib} MiB as raw pieces (MB/s)", f"{raw:.0f}", f"{floor_raw:.0f}",
                     f"{ratio(floor_raw, raw):.2f}x time", "<= 1.2x time"])
        rows.append([f"spawn output, {mib} MiB as 4 KiB lines (MB/s)", f"{lines:.0f}", f"{floor_json:.0f}",
                     f"{ratio(floor_json, lines):.2f}x time", ""])
        rows.append([f"spawn output, events/s raw | lines",
                     f"{shell['shell']['raw']['messages'] / (shell['shell']['raw']['ms'] / 1000):.0f}",
                     f"{shell['shell']['lines']['messages'] / (shell['shell']['lines']['ms'] / 1000):.0f}", "", ""])
        rows.append([f"  cat file > /dev/null (MB/s)", f"{shell['bytes'] / shell['cat_s'] / 1e6:.0f}", "", "", ""])
    print(table(rows))
    cpu_rows = [["CPU time by process (us)", "shell", "floor"]]

    def add_cpu_rows(title, by_who):
        roles = sorted(set(by_who["shell"]) | set(by_who["floor"]))
        for role in roles:
            cpu_rows.append([f"{title}: {role}", f"{by_who['shell'].get(role, 0):.1f}",
                             f"{by_who['floor'].get(role, 0):.1f}"])
        cpu_rows.append([f"{title}: all", f"{sum(by_who['shell'].values()):.1f}",
                         f"{sum(by_who['floor'].values()):.1f}"])

    if bridge:
        add_cpu_rows("per small call", bridge["cpu_us"])
    if channel:
        for kind, label in (("raw", "1 MiB raw"), ("json", "4 KiB JSON")):
            add_cpu_rows(f"per {label} message",
                         {w: channel[w][kind]["cpu_us"] for w in ("shell", "floor")})
    if len(cpu_rows) > 1:
        print()
        print(table(cpu_rows))
    if bridge:
        print()
        for who in ("shell", "floor"):
            medians = " ".join(f"{m * 1000:.0f}" for m in bridge["round_medians"][who])
            print(f"small call medians per launch, {who} (us): {medians}")
    if startup:
        print()
        for who, names in startup["processes"].items():
            print(f"processes in the {who}'s tree: {names}")
    print("peak RSS: sum of each process's VmHWM over the program and all its descendants;"
          " start-up samples stop 0.5 s after the load report.")
    if shell:
        print("spawn output: a child copies a file of 4 KiB lines to its standard output; the floor"
              " column is the channel floor of the same run (1 MiB raw, 4 KiB JSON messages).")
    if channel:
        print("channel floor: the bare handler evaluates one statement per message; raw"
              " messages are fetched from it as the shell's parked messages are.")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("benchmarks", nargs="*", default=["startup", "bridge", "channel"],
                        choices=["startup", "bridge", "channel", "shell", "soak", "bisect", "deeplink"])
    parser.add_argument("--build", type=Path, required=True)
    parser.add_argument("--pages", type=Path, required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--launches", type=int, default=10)
    parser.add_argument("--rounds", type=int, default=4)
    parser.add_argument("--deeplink-rounds", type=int, default=20)
    parser.add_argument("--calls", type=int, default=2000)
    parser.add_argument("--mib", type=int, default=256)
    parser.add_argument("--shell-mib", type=int, default=64,
                        help="MiB a child writes in the shell benchmark (and the channel floor beside it)")
    parser.add_argument("--soak-calls", type=int, default=100000)
    parser.add_argument("--soak-events", type=int, default=10000)
    parser.add_argument("--soak-streams", type=int, default=1000)
    parser.add_argument("--json", type=Path, help="also write the raw figures here")
    args = parser.parse_args()

    hub = Hub()
    server = serve(hub, args.port)
    workdir = Path(tempfile.mkdtemp(prefix="bw-bench-"))
    progs = Programs(args.build.resolve(), args.pages.resolve(), args.port, workdir)
    startup = bridge = channel = shell = soak = bisect = deeplink = None
    try:
        if "startup" in args.benchmarks:
            startup = bench_startup(progs, hub, args.launches)
        # The channel figures are shown next to the round-trip floor of the same run.
        if "bridge" in args.benchmarks or "channel" in args.benchmarks:
            bridge = bench_bridge(progs, hub, args.rounds, args.calls)
        if "channel" in args.benchmarks:
            channel = bench_channel(progs, hub, args.mib)
        if "shell" in args.benchmarks:
            shell = bench_shell(progs, hub, args.shell_mib)
        if "bisect" in args.benchmarks:
            bisect = bench_bisect(progs, hub, args.rounds, args.calls)
        if "deeplink" in args.benchmarks:
            deeplink = bench_deeplink(progs, hub, args.deeplink_rounds)
        if "soak" in args.benchmarks:
            soak = bench_soak(progs, hub, args.soak_calls, args.soak_events, args.soak_streams)
    except RuntimeError as e:
        print(f"benchmark failed: {e}", file=sys.stderr)
        print(f"logs in {workdir}", file=sys.stderr)
        return 1
    finally:
        server.shutdown()
    if startup or bridge or channel or shell:
        report(startup, bridge, channel, args, shell)
    if bisect:
        print(report_bisect(bisect))
    if deeplink:
        print(report_deeplink(deeplink))
    if soak:
        report_soak(soak)
    if args.json:
        args.json.write_text(json.dumps({"startup": startup, "bridge": bridge, "channel": channel,
                                         "shell": shell, "soak": soak, "bisect": bisect,
                                         "deeplink": deeplink}))
    shutil.rmtree(workdir, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
