"""The shell on Wayland, with no X server at all (a headless weston): the start
page hands over, the offline page stands in, a web driver drives it, and its
web processes run in the sandbox there too."""
import os
import subprocess
import time

import pytest

from conftest import (HOSTED_PORT, HOSTED_URL, kill_shells_of, start_driver, wait_for, wait_for_hosted,
                      web_processes)


@pytest.fixture
def wayland(home, hosted, monkeypatch, tmp_path):
    """A headless weston of its own; the shell's environment names it and no X display."""
    runtime = tmp_path / "runtime"
    runtime.mkdir(mode=0o700)
    socket = "bw-wayland"
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(runtime))
    log = open(tmp_path / "weston.log", "w")
    compositor = subprocess.Popen(["weston", "--backend=headless-backend.so", f"--socket={socket}",
                                   "--width=1280", "--height=800", "--idle-time=0"],
                                  stdout=log, stderr=subprocess.STDOUT)
    try:
        wait_for(lambda: (runtime / socket).exists(), what="the compositor's socket")
        monkeypatch.setenv("WAYLAND_DISPLAY", socket)
        monkeypatch.setenv("GDK_BACKEND", "wayland")
        monkeypatch.delenv("DISPLAY", raising=False)
        monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
        yield
    finally:
        kill_shells_of(home)
        compositor.terminate()
        compositor.wait(timeout=10)
        log.close()


def _reason(driver):
    return driver.execute_script("const r = document.getElementById('reason'); return r && r.textContent")


@pytest.mark.usefixtures("wayland")
def test_on_wayland_the_start_page_hands_over_in_the_sandbox_and_the_offline_page_stands_in(
        home, hosted_server):
    d = start_driver()
    try:
        wait_for_hosted(d)
        assert hosted_server.seen[0] == "/"
        assert d.execute_script("return history.length") == 1
        d.back()
        assert d.current_url == HOSTED_URL
        pids = wait_for(lambda: web_processes(home), what="the web process")
        shell_ns = os.readlink("/proc/self/ns/mnt")
        assert all(os.readlink(f"/proc/{pid}/ns/mnt") != shell_ns for pid in pids)
        assert not os.path.exists(f"/proc/{pids[0]}/root{home}/.local/share/com.kestrune.brindlewax/cookies.sqlite")

        # The hosted server goes away: a reload shows the offline page, which
        # brings the page back once the server is there again.
        hosted_server.stop()
        d.refresh()
        assert wait_for(lambda: _reason(d), what="the offline page") == (
            f"\u2068127.0.0.1:{HOSTED_PORT}\u2069 refused the connection.")
        hosted_server.start()
        wait_for(lambda: d.title == "Hosted", timeout=40, what="the hosted page after the server is back")
    finally:
        d.quit()
