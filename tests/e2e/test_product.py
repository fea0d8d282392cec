"""The shell as a product: its options, its start-up failures, one window per
profile folder, and the offline page that stands in for an unreachable hosted
application until it is back."""
import http.server
import os
import shutil
import ssl
import subprocess
import threading

import pytest

from conftest import (HOSTED_URL, HOSTED_PORT, SHELL, TITLE, Process, kill_shells_of, screen_size,
                      shell_windows, start_driver, wait_for, wait_for_hosted)

PROBES = SHELL.parent / "tests"


def test_version_and_help_print_and_exit_0(home):
    version = subprocess.run([str(SHELL), "--version"], capture_output=True, text=True, timeout=30)
    assert (version.returncode, version.stdout, version.stderr) == (0, "brindlewax 2.4.0\n", "")
    help = subprocess.run([str(SHELL), "--help"], capture_output=True, text=True, timeout=30)
    assert help.returncode == 0 and help.stderr == ""
    for part in ("--help", "--version", "ADDRESS", "BRIDGE_WEBVIEW_AUTOMATION"):
        assert part in help.stdout
    unknown = subprocess.run([str(SHELL), "--verison"], capture_output=True, text=True, timeout=30)
    assert unknown.returncode == 2
    assert unknown.stderr.splitlines() == ["brindlewax: unknown option '--verison' (see 'brindlewax --help')"]
    assert shell_windows() == []


def _env(**changes):
    env = dict(os.environ)
    for key, value in changes.items():
        if value is None:
            env.pop(key, None)
        else:
            env[key] = value
    return env


@pytest.mark.parametrize("changes, line", [
    ({"DISPLAY": None, "WAYLAND_DISPLAY": None},
     "error while running the application: cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set"),
    ({"DISPLAY": ":1999", "WAYLAND_DISPLAY": None},
     "error while running the application: cannot open the display (DISPLAY=:1999)"),
    ({"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"},
     "error while running the application: cannot connect to the session bus: "),
])
def test_a_start_up_failure_is_one_line_and_status_101(launch, changes, line):
    code, out, err = launch(env=_env(**changes)).wait(timeout=30)
    assert code == 101
    assert out == ""
    assert len(err.splitlines()) == 1, err
    assert err.startswith(line), err
    assert shell_windows() == []


def test_a_missing_web_process_shows_the_dialog_then_ends_with_one_line_and_101(launch):
    p = launch([str(PROBES / "missing_web_process_probe")])
    wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Error$"],
                                    capture_output=True).returncode == 0, what="the error dialog")
    subprocess.run(["wmctrl", "-c", "Error"], check=True)
    code, out, err = p.wait(timeout=30)
    assert code == 101
    assert err.splitlines() == [
        "Failed to setup app: the WebKitGTK web process is missing: /nonexistent/WebKitWebProcess"]


# Where the web pages' sandbox cannot start, the shell says why and what would
# let it, and ends; it never shows the pages unconfined. Bubblewrap's own
# complaint, when it got to run, comes before the shell's line.
SANDBOX = "error while running the application: the web page sandbox cannot start: "


@pytest.mark.parametrize("wrap, cause", [
    # A container whose seccomp profile refuses new namespaces.
    (lambda shell: [str(PROBES / "without_namespaces"), shell],
     "this system refuses new namespaces (Operation not permitted); allow unprivileged user namespaces"),
    # Bubblewrap or the bus proxy missing (made unrunnable in a mount namespace).
    (lambda shell: ["unshare", "-m", "sh", "-c", f"mount --bind /dev/null /usr/bin/bwrap && exec {shell}"],
     "/usr/bin/bwrap cannot be run (Permission denied); install the package bubblewrap"),
    (lambda shell: ["unshare", "-m", "sh", "-c", f"mount --bind /dev/null /usr/bin/xdg-dbus-proxy && exec {shell}"],
     "/usr/bin/xdg-dbus-proxy cannot be run (Permission denied); install the package xdg-dbus-proxy"),
], ids=["namespaces-refused", "bwrap-missing", "dbus-proxy-missing"])
def test_a_sandbox_that_cannot_start_ends_with_one_line_and_101(launch, wrap, cause):
    args = wrap(str(SHELL))
    if args[0] == "unshare" and os.geteuid() != 0:
        pytest.skip("hiding a program needs a mount namespace (root)")
    code, out, err = launch(args).wait(timeout=60)
    assert code == 101, err
    assert out == ""
    own = [line for line in err.splitlines() if not line.startswith("bwrap: ")]
    assert len(own) == 1 and own[0].startswith(SANDBOX + cause), err
    assert shell_windows() == []


def test_a_second_launch_presents_the_first_window_and_exits_0(driver, home, tmp_path):
    wait_for_hosted(driver)
    driver.get("bridge://localhost/probe.html")
    driver.execute_script("window.kept = 'state of the first'")
    wid = wait_for(shell_windows, what="the shell's window")[0]
    subprocess.run(["xdotool", "windowminimize", wid], check=True)
    wait_for(lambda: wid not in shell_windows(), what="the window to be minimized")

    code, out, err = Process().wait(timeout=30)
    assert code == 0
    assert err.splitlines() == [
        "brindlewax is already running with this profile folder; its window was brought to the front"]
    wait_for(lambda: shell_windows() == [wid], what="the first window to be presented")
    assert driver.current_url == "bridge://localhost/probe.html"
    assert driver.execute_script("return window.kept") == "state of the first"

    # Another profile folder is another shell with a window of its own.
    other = tmp_path / "other-data"
    other.mkdir()
    second = Process(env=_env(XDG_DATA_HOME=str(other)))
    try:
        wait_for(lambda: len(shell_windows()) == 2, what="a second window for the other profile")
    finally:
        second.kill()


def _reason(driver):
    return driver.execute_script("const r = document.getElementById('reason'); return r && r.textContent")


def _corner_colours(shot):
    w, h = screen_size()
    points = [(5, 5), (w - 5, h - 5)]
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    fmt = " ".join(f"%[hex:p{{{x},{y}}}]" for x, y in points)
    return subprocess.run(["convert", str(shot), "-format", fmt, "info:"], capture_output=True,
                          text=True, check=True).stdout.split()


def test_the_offline_page_stands_in_until_the_hosted_server_is_back(home, hosted, hosted_server, monkeypatch,
                                                                     tmp_path):
    hosted_server.stop()
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    d = start_driver()
    try:
        reason = wait_for(lambda: _reason(d), what="the offline page")
        # The address keeps its own direction in the sentence (between isolates).
        assert reason == f"\u2068127.0.0.1:{HOSTED_PORT}\u2069 refused the connection."
        # The page stands at the failed address, in the product's look.
        assert d.current_url == HOSTED_URL
        assert d.title == TITLE
        assert d.find_element("id", "retry").text == "Retry"
        shot = tmp_path / "offline.png"
        wait_for(lambda: all(c.upper().startswith("08080C") for c in _corner_colours(shot)),
                 what="the offline page on the screen")
        if os.environ.get("BRINDLEWAX_SCREENSHOTS"):
            shutil.copy(shot, os.path.join(os.environ["BRINDLEWAX_SCREENSHOTS"], "offline.png"))
        # The backoff tries again by itself and shows the page again.
        wait_for(lambda: int(d.execute_script("return document.body.dataset.seconds") or 0) >= 4, timeout=30,
                 what="a later attempt")

        hosted_server.start()
        wait_for(lambda: d.title == "Hosted", timeout=30, what="the hosted page after the server is back")
        assert d.current_url == HOSTED_URL
        assert "/" in hosted_server.seen
    finally:
        d.quit()
        kill_shells_of(home)
        wait_for(lambda: not shell_windows(), timeout=15, what="the shell to end")


class _Recording(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        self.server.seen.append(self.path)
        self.send_response(200)
        self.end_headers()


@pytest.fixture
def self_signed_server(tmp_path):
    """A loopback https server whose certificate no authority signed."""
    key, cert = tmp_path / "key.pem", tmp_path / "cert.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", str(key),
                    "-out", str(cert), "-days", "2", "-subj", "/CN=127.0.0.1",
                    "-addext", "subjectAltName=IP:127.0.0.1"], check=True, capture_output=True)
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Recording)
    server.seen = []
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(str(cert), str(key))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield server
    server.shutdown()
    server.server_close()


def test_a_certificate_failure_shows_the_offline_page_with_its_reason(home, self_signed_server, monkeypatch):
    address = f"https://127.0.0.1:{self_signed_server.server_address[1]}"
    monkeypatch.setenv("BRINDLEWAX_PROBE_HOSTED_URL", address)
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    d = start_driver(PROBES / "hosted_address_probe")
    try:
        reason = wait_for(lambda: _reason(d), what="the offline page")
        host = address.removeprefix("https://")
        assert reason == (f"The connection to \u2068{host}\u2069 is not secure: "
                          "\u2068its certificate is not signed by a trusted authority\u2069.")
        # Reported, never bypassed: no request ever reached the server.
        assert self_signed_server.seen == []
    finally:
        d.quit()
        kill_shells_of(home)
        wait_for(lambda: not shell_windows(), timeout=15, what="the shell to end")
