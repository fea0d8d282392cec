"""How the shell ends when the session ends it: a logout's SIGTERM, a terminal's
SIGHUP, Ctrl+C's SIGINT and a display that goes away all write the stores and
take the children along; a shell killed outright still takes its children."""
import os
import signal
import subprocess
import sys
import time
from pathlib import Path

import pytest

from conftest import SHELL, invoke, open_local, shells_of, start_driver, wait_for

STORE = ".local/share/com.kestrune.brindlewax/settings.json"


@pytest.fixture
def recorded(home, hosted, tmp_path, monkeypatch):
    """Starts the shell through the web driver behind a wrapper that writes how
    the shell ended (Python's return code: negative for a signal) to a file.
    Yields (start, status): start(env changes) answers the driver."""
    status_file = tmp_path / "status"
    wrapper = tmp_path / "brindlewax"
    wrapper.write_text(
        f"#!/usr/bin/python3\nimport subprocess, sys\n"
        f"r = subprocess.run([{str(SHELL)!r}] + sys.argv[1:])\n"
        f"open({str(status_file)!r}, 'w').write(str(r.returncode))\n")
    wrapper.chmod(0o755)
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    drivers = []

    def start():
        d = start_driver(wrapper)
        d.set_script_timeout(20)
        drivers.append(d)
        return d

    def status():
        wait_for(lambda: status_file.exists() and status_file.read_text(), timeout=30, what="the shell to end")
        return int(status_file.read_text())

    yield start, status
    for d in drivers:
        try:
            d.quit()
        except Exception:
            pass
    for pid in shells_of(home):
        os.kill(pid, signal.SIGKILL)


def unsaved_value_and_a_child(driver):
    """A store with auto-save off holds a change only in memory, and a child runs."""
    open_local(driver)
    status, rid = invoke(driver, "plugin:store|load", {"path": "settings.json", "options": {"autoSave": False}})
    assert status == "ok"
    assert invoke(driver, "plugin:store|set", {"rid": rid, "key": "theme", "value": "dark"}) == ["ok", None]
    status, pid = invoke(driver, "plugin:shell|spawn",
                         {"program": "sleep", "args": ["300"], "onEvent": "__CHANNEL__:1", "options": {}})
    assert status == "ok"
    return pid


def gone(pid):
    try:
        return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0] == "Z"
    except OSError:
        return True


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP, signal.SIGINT], ids=lambda s: s.name)
def test_a_termination_signal_writes_the_stores_kills_the_children_and_ends_by_that_signal(recorded, home, sig):
    start, status = recorded
    driver = start()
    child = unsaved_value_and_a_child(driver)
    assert not (home / STORE).exists()
    os.kill(shells_of(home)[0], sig)
    assert status() == -sig
    assert (home / STORE).read_text() == '{\n  "theme": "dark"\n}'
    wait_for(lambda: gone(child), what="the child to be killed")


def test_a_display_that_goes_away_still_writes_the_stores_and_kills_the_children(recorded, home, monkeypatch):
    start, status = recorded
    display = f":{200 + os.getpid() % 50}"
    xvfb = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0,
                 what="the private display")
        monkeypatch.setenv("DISPLAY", display)
        driver = start()
        child = unsaved_value_and_a_child(driver)
        xvfb.terminate()
        xvfb.wait(timeout=30)
        assert status() == 101
        assert (home / STORE).read_text() == '{\n  "theme": "dark"\n}'
        wait_for(lambda: gone(child), what="the child to be killed")
    finally:
        if xvfb.poll() is None:
            xvfb.kill()
            xvfb.wait()


def test_children_die_with_a_shell_that_is_killed_outright(recorded, home):
    start, status = recorded
    driver = start()
    open_local(driver)
    status_, spawned = invoke(driver, "plugin:shell|spawn",
                              {"program": "sleep", "args": ["300"], "onEvent": "__CHANNEL__:1", "options": {}})
    assert status_ == "ok"
    # A child of `execute` is started on a worker thread; its call never answers.
    driver.execute_script("""window.__BRIDGE_INTERNALS__.invoke('plugin:shell|execute',
        {program: 'python3', args: ['-c', arguments[0], arguments[1]], options: {}})""",
                          "import os, sys; open(sys.argv[1], 'w').write(str(os.getpid())); "
                          "os.execvp('sleep', ['sleep', '300'])", str(home / "executed.pid"))
    wait_for(lambda: (home / "executed.pid").exists() and (home / "executed.pid").read_text().strip(),
             what="the executed child")
    executed = int((home / "executed.pid").read_text())
    os.kill(shells_of(home)[0], signal.SIGKILL)
    assert status() == -signal.SIGKILL
    wait_for(lambda: gone(spawned) and gone(executed), what="the children to die with the shell")


def test_a_second_signal_during_the_exit_sequence_ends_the_process_at_once():
    # The probe's exit sequence takes 30 s.
    probe = subprocess.Popen([str(SHELL.parent / "tests" / "termination_probe")], stdout=subprocess.PIPE, text=True)
    try:
        assert probe.stdout.readline() == "ready\n"
        probe.send_signal(signal.SIGTERM)
        assert probe.stdout.readline() == f"ending {int(signal.SIGTERM)}\n"
        probe.send_signal(signal.SIGINT)
        assert probe.wait(timeout=10) == -signal.SIGINT
    finally:
        probe.kill()
        probe.wait()
