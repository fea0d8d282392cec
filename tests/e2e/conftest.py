"""Fixtures that run the real shell under the display that tests/run-all starts.

Every test gets its own HOME and XDG folders, so profiles and store files never
leak between tests. Tests wait for conditions with timeouts, never fixed sleeps.
"""
import functools
import http.server
import os
import shutil
import signal
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

import pytest

BUILD = Path(os.environ.get("BRINDLEWAX_BUILD", Path(__file__).resolve().parents[2] / "build-test"))
SHELL = BUILD / "brindlewax"
# The port the test build's hosted address names (tests/run-all builds with 18765;
# a developer running several test builds at once gives each its own).
HOSTED_PORT = int(os.environ.get("BRINDLEWAX_HOSTED_PORT", "18765"))
HOSTED_URL = f"http://127.0.0.1:{HOSTED_PORT}/"
HOSTED_DIR = Path(__file__).parent / "hosted"
TITLE = "BRINDLEWAX"


def wait_for(condition, timeout=20.0, interval=0.05, what="condition"):
    """Polls `condition` until it returns a truthy value; fails after `timeout`."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(interval)


class _HostedHTTPServer(http.server.ThreadingHTTPServer):
    # The default backlog of 5 refuses connections when a loaded machine is slow
    # to accept them, and the shell then shows its offline page.
    request_queue_size = 128


class _Hosted(http.server.SimpleHTTPRequestHandler):
    """Serves tests/e2e/hosted; records every path asked for. When the server's
    owner has a `redirect` set, its front page sends the window there instead."""

    def log_message(self, *args):
        pass

    def end_headers(self):
        self.send_header("Cache-Control", "no-store")
        # A document whose origin is opaque, as a sandbox policy makes it.
        if self.path.startswith("/boundary/opaque"):
            self.send_header("Content-Security-Policy", "sandbox allow-scripts")
        super().end_headers()

    def do_GET(self):
        owner = self.server.owner
        owner.seen.append(self.path)
        owner.headers.append((self.path, self.headers))
        if self.path == "/" and owner.redirect:
            body = (f'<!DOCTYPE html><script>location.replace({owner.redirect!r})'
                    '</script>').encode()
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        if self.path.startswith("/302?"):
            # Sends the frame or window that asked to the address `to`.
            query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
            self.send_response(302)
            self.send_header("Location", query.get("to", ["/"])[0])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if self.path.startswith("/beacon-seen?"):
            # A beacon page says where it loaded; the path in `seen` is the news.
            self.send_response(204)
            self.end_headers()
            return
        super().do_GET()

    def do_POST(self):
        # A form posted to a page gets the page, as from most servers.
        self.rfile.read(int(self.headers.get("Content-Length") or 0))
        self.do_GET()


class HostedServer:
    """The loopback server that plays the hosted application. It can be stopped
    (connections are refused) and started again on the same port."""

    def __init__(self):
        self.seen = []
        self.headers = []  # (path, headers) of each GET
        self.redirect = None
        self._server = None
        self.start()

    def start(self):
        handler = functools.partial(_Hosted, directory=str(HOSTED_DIR))
        self._server = _HostedHTTPServer(("127.0.0.1", HOSTED_PORT), handler)
        self._server.owner = self
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def stop(self):
        if self._server:
            self._server.shutdown()
            self._server.server_close()
            self._server = None

    @property
    def running(self):
        return self._server is not None


@pytest.fixture(scope="session")
def hosted_server():
    server = HostedServer()
    yield server
    server.stop()


@pytest.fixture
def hosted(hosted_server):
    """The loopback server that plays the hosted application."""
    hosted_server.seen.clear()
    hosted_server.headers.clear()
    hosted_server.redirect = None
    yield HOSTED_URL
    hosted_server.redirect = None
    if not hosted_server.running:
        hosted_server.start()


@pytest.fixture
def home(tmp_path, monkeypatch):
    """A fresh HOME with XDG folders, in the environment of every child."""
    h = tmp_path / "home"
    for sub in (".local/share", ".cache", ".config"):
        (h / sub).mkdir(parents=True)
    monkeypatch.setenv("HOME", str(h))
    monkeypatch.setenv("XDG_DATA_HOME", str(h / ".local/share"))
    monkeypatch.setenv("XDG_CACHE_HOME", str(h / ".cache"))
    monkeypatch.setenv("XDG_CONFIG_HOME", str(h / ".config"))
    monkeypatch.delenv("BRIDGE_WEBVIEW_AUTOMATION", raising=False)
    return h


def stand_in_opener(home, mime_types, field="%u"):
    """A default handler for `mime_types`: a desktop entry whose program appends
    its argument (the entry's `field` code) to a file. Answers a function that
    answers the arguments it received so far."""
    log = home / "opened.txt"
    program = home / "standin.sh"
    program.write_text(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{log}'\n")
    program.chmod(0o755)
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True, exist_ok=True)
    (apps / "standin.desktop").write_text(
        "[Desktop Entry]\nType=Application\nName=Stand-in\n"
        f"Exec={program} {field}\nMimeType={';'.join(mime_types)};\nNoDisplay=true\n")
    (home / ".config/mimeapps.list").write_text(
        "[Default Applications]\n" + "".join(f"{m}=standin.desktop\n" for m in mime_types))
    return lambda: log.read_text().splitlines() if log.exists() else []


def shell_windows():
    """X window ids of visible windows titled like the shell."""
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{TITLE}$"],
                         capture_output=True, text=True)
    return out.stdout.split()


def window_geometry(wid):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                         capture_output=True, text=True, check=True).stdout
    values = dict(line.split("=", 1) for line in out.split())
    return int(values["WIDTH"]), int(values["HEIGHT"])


def screen_size():
    out = subprocess.run(["xdotool", "getdisplaygeometry"], capture_output=True, text=True,
                         check=True).stdout.split()
    return int(out[0]), int(out[1])


class Process:
    """The shell started directly, as a user would start it."""

    def __init__(self, args=None, env=None):
        self.proc = subprocess.Popen(args or [str(SHELL)], env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, text=True, start_new_session=True)

    def wait(self, timeout=30):
        out, err = self.proc.communicate(timeout=timeout)
        return self.proc.returncode, out, err

    def kill(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGKILL)
            self.proc.wait()


@pytest.fixture
def launch(home, hosted):
    """Starts the shell without automation; kills what is left at the end."""
    started = []

    def start(args=None, env=None):
        p = Process(args, env)
        started.append(p)
        return p

    yield start
    for p in started:
        p.kill()
    wait_for(lambda: not shell_windows(), timeout=10, what="the shell's windows to go")


def shells_of(home):
    """Process ids of the shells started with this HOME."""
    pids = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            if os.readlink(f"/proc/{pid}/exe") != str(SHELL.resolve()):
                continue
            with open(f"/proc/{pid}/environ", "rb") as f:
                if f"HOME={home}".encode() in f.read().split(b"\0"):
                    pids.append(int(pid))
        except OSError:
            pass
    return pids


def _parents():
    """Each process's parent, by process id."""
    parents = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/stat") as f:
                parents[int(pid)] = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, IndexError, ValueError):
            pass
    return parents


def web_processes(home):
    """The web processes that the shells of this HOME started. In the sandbox a
    web process is a grandchild of the shell, under two bubblewrap processes."""
    parents = _parents()
    shells = set(shells_of(home))
    found = []
    for pid in parents:
        try:
            with open(f"/proc/{pid}/comm") as f:
                if not f.read().startswith("WebKitWebProces"):
                    continue
        except OSError:
            continue
        ancestor = parents.get(pid)
        while ancestor and ancestor not in shells:
            ancestor = parents.get(ancestor)
        if ancestor:
            found.append(pid)
    return found


def kill_shells_of(home):
    """Kills the shells started with this HOME (other runs may have their own)."""
    for pid in shells_of(home):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass


def _driver(binary):
    from selenium import webdriver
    from selenium.webdriver.webkitgtk.options import Options

    opts = Options()
    opts.binary_location = str(binary)
    # The driver matches `browserName` against the name the shell gives its
    # automation session.
    opts.set_capability("browserName", "brindlewax")
    return webdriver.WebKitGTK(executable_path="/usr/bin/WebKitWebDriver", options=opts)


@pytest.fixture
def driver(home, hosted, monkeypatch):
    """The shell driven through WebKitWebDriver, with automation allowed."""
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    d = _driver(SHELL)
    d.set_script_timeout(20)
    yield d
    try:
        d.quit()
    except Exception:
        pass
    wait_for(lambda: not shell_windows(), timeout=15, what="the shell to end")


def start_driver(binary=SHELL):
    return _driver(binary)


def wait_for_hosted(driver, timeout=20.0):
    """Waits until the window shows the hosted test page itself. Its address alone
    is not enough: the offline page stands at the same address while a load that
    failed (a busy machine, a server that was restarted) waits to be tried again."""
    wait_for(lambda: driver.current_url == HOSTED_URL and driver.title == "Hosted", timeout=timeout,
             what="the hosted page")


def open_local(driver, page="bridge.html"):
    """Waits for the hosted page, then opens a local test page in the window."""
    if not driver.current_url.startswith("bridge://localhost/"):
        wait_for_hosted(driver)
    driver.get(f"bridge://localhost/{page}")
    wait_for(lambda: driver.execute_script("return document.readyState") == "complete",
             what="the local page")


def invoke(driver, command, payload=None, options=None):
    """Calls `invoke` in the page; returns ("ok", value) or ("err", reason).

    An ArrayBuffer answer comes back as {"bytes": [...]}."""
    return driver.execute_async_script("""
        const [command, payload, options, done] = arguments;
        const args = payload === null ? [command] : [command, payload, options ?? undefined];
        const wrap = v => v instanceof ArrayBuffer ? {bytes: Array.from(new Uint8Array(v))} : v;
        window.__BRIDGE_INTERNALS__.invoke(...args)
          .then(v => done(['ok', wrap(v)]), e => done(['err', wrap(e)]));
    """, command, payload, options)


def listen(driver, event, target):
    """Registers a page listener; received envelopes collect in window.received[event]."""
    return driver.execute_async_script("""
        const [event, target, done] = arguments;
        const internals = window.__BRIDGE_INTERNALS__;
        window.received = window.received || {};
        const key = event + ' ' + JSON.stringify(target);
        window.received[key] = [];
        const handler = internals.transformCallback(e => window.received[key].push(e));
        internals.invoke('plugin:event|listen', {event, target, handler})
          .then(id => done(['ok', id]), e => done(['err', e]));
    """, event, target)


def received(driver, event, target):
    return driver.execute_script(
        "return (window.received || {})[arguments[0] + ' ' + JSON.stringify(arguments[1])] || []",
        event, target)
