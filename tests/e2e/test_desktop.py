"""The shell as a part of the desktop, with stand-ins for the desktop's
services on a private session bus: the dock's badge and progress
(com.canonical.Unity.LauncherEntry) and asking for the user's attention."""
import json
import subprocess

import pytest

from conftest import HOSTED_PORT, invoke, open_local, shell_windows, wait_for, wait_for_hosted
from test_notification import active_window, demands_attention, session_bus  # noqa: F401

# Prints each LauncherEntry Update on the bus as one JSON line: the sender, the
# object path, the application and its properties.
DOCK_LISTENER = r"""
import json, sys
from gi.repository import Gio, GLib
bus = Gio.DBusConnection.new_for_address_sync(
    sys.argv[1], Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)
def update(conn, sender, path, iface, signal, params):
    print(json.dumps([sender, path] + list(params.unpack())), flush=True)
bus.signal_subscribe(None, "com.canonical.Unity.LauncherEntry", "Update", None, None, 0, update)
print("ready", flush=True)
GLib.MainLoop().run()
"""

APP_URI = "application://com.kestrune.brindlewax.desktop"


class Dock:
    """A dock listening on the private bus: the updates it heard, and Query."""

    def __init__(self, address):
        self.address = address
        self.proc = subprocess.Popen(["/usr/bin/python3", "-c", DOCK_LISTENER, address],
                                     stdout=subprocess.PIPE, text=True)
        assert self.proc.stdout.readline().strip() == "ready"
        self.heard = []
        import threading
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            self.heard.append(json.loads(line))

    def states(self):
        """The properties of each update, as the dock reads them."""
        return [shown(props) for _, _, uri, props in self.heard if uri == APP_URI]

    def wait_for_state(self, state):
        return wait_for(lambda: self.states() and self.states()[-1] == state, what=f"the dock to show {state}")

    def _bus(self):
        from gi.repository import Gio
        return Gio.DBusConnection.new_for_address_sync(
            self.address,
            Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION)

    def query(self, sender=None):
        """Asks the shell (the sender of the last update, or `sender`) for its state."""
        sender = sender or self.heard[-1][0]
        reply = self._bus().call_sync(sender, "/com/kestrune/brindlewax/LauncherEntry",
                                      "com.canonical.Unity.LauncherEntry", "Query", None, None, 0, 5000)
        uri, props = reply.unpack()
        return uri, shown(props)

    def ask(self, pids):
        """Query to each connection of the processes `pids`: the first answer."""
        from gi.repository import GLib
        for name in self.names_of(pids):
            try:
                return self.query(name)
            except GLib.Error:
                pass
        return None

    def names_of(self, pids):
        """The bus names of the processes among `pids` that are connected to the bus."""
        from gi.repository import GLib
        bus = self._bus()
        names = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "ListNames", None, None, 0, 5000).unpack()[0]
        for name in names:
            if not name.startswith(":"):
                continue
            try:
                pid = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "GetConnectionUnixProcessID", GLib.Variant("(s)", (name,)), None, 0,
                                    5000).unpack()[0]
            except GLib.Error:  # gone since the list was made
                continue
            if pid in pids:
                yield name

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


def shown(props):
    """What a dock draws: the count or a mark, and the progress."""
    badge = props["count"] if props["count-visible"] else None
    progress = props["progress"] if props["progress-visible"] else None
    return badge, progress


@pytest.fixture
def dock(session_bus):  # noqa: F811
    d = Dock(session_bus)
    yield d
    d.stop()


def badge(driver, call):
    """Runs `call` (an expression of a promise) in the page: "ok" or the error's name."""
    return driver.execute_async_script(f"""
        const done = arguments[0];
        ({call}).then(() => done('ok'), (e) => done(e.name));
    """)


def test_the_hosted_page_shows_a_count_a_mark_and_clears_them_and_the_dock_can_ask(dock, driver, home):
    from conftest import shells_of
    wait_for_hosted(driver)
    # A dock that starts first asks before anything was shown.
    assert wait_for(lambda: dock.ask(shells_of(home)), what="the shell's answer") == (APP_URI, (None, None))
    assert dock.heard == []
    assert badge(driver, "navigator.setAppBadge(3)") == "ok"
    dock.wait_for_state((3, None))
    assert dock.query() == (APP_URI, (3, None))
    # No number: a mark (a visible count of 0); 0 clears, as does clearAppBadge.
    cases = [("navigator.setAppBadge()", (0, None)), ("navigator.setAppBadge(0)", (None, None)),
             ("navigator.setAppBadge(7.9)", (7, None)), ("navigator.clearAppBadge()", (None, None))]
    for call, state in cases:
        assert badge(driver, call) == "ok"
        dock.wait_for_state(state)
    for bad in ("-1", "'many'", "Infinity"):
        assert badge(driver, f"navigator.setAppBadge({bad})") == "TypeError"
    assert badge(driver, "navigator.setAppBadge(5)") == "ok"
    dock.wait_for_state((5, None))
    # The shell ends: the dock forgets the badge.
    driver.quit()
    dock.wait_for_state((None, None))


def test_a_frame_of_another_origin_gets_no_badge_wake_lock_or_idle_detector(dock, screensaver, driver):
    wait_for_hosted(driver)
    driver.execute_script("""
        const f = document.createElement('iframe');
        f.src = arguments[0];
        document.body.appendChild(f);
    """, f"http://localhost:{HOSTED_PORT}/frame.html")
    driver.switch_to.frame(driver.find_element("tag name", "iframe"))
    wait_for(lambda: driver.execute_script("return document.readyState") == "complete", what="the frame")
    assert driver.execute_script("return [typeof navigator.setAppBadge, typeof IdleDetector]") == [
        "undefined", "undefined"]
    # The engine's own wake lock, which asks the shell, and the shell refuses.
    assert driver.execute_async_script(LOCK) == "NotAllowedError"
    driver.switch_to.default_content()
    # The hosted page's own badge still works, and the frame sent nothing before it.
    assert badge(driver, "navigator.setAppBadge(1)") == "ok"
    dock.wait_for_state((1, None))
    assert dock.states() == [(1, None)]
    assert screensaver.calls("Inhibit") == []


def test_a_local_page_granted_the_commands_sets_badge_progress_and_attention(dock, driver):
    open_local(driver)
    assert invoke(driver, "plugin:window|set_badge_label", {"value": "12"}) == ["ok", None]
    assert invoke(driver, "plugin:window|set_progress_bar", {"value": {"status": "normal", "progress": 40}}) == [
        "ok", None]
    dock.wait_for_state((12, 0.4))
    assert invoke(driver, "plugin:window|set_progress_bar", {"value": {"status": "none"}}) == ["ok", None]
    assert invoke(driver, "plugin:window|set_badge_count", {}) == ["ok", None]
    dock.wait_for_state((None, None))
    assert invoke(driver, "plugin:window|request_user_attention", {"value": 3})[0] == "err"

    wid = wait_for(shell_windows, what="the shell's window")[0]
    subprocess.run(["xdotool", "windowminimize", "--sync", wid], check=True)
    wait_for(lambda: active_window() != int(wid), what="the shell's window to lose focus")
    # The toolkit has seen it too.
    wait_for(lambda: not driver.execute_script("return document.hasFocus()"), what="the page to lose focus")
    assert invoke(driver, "plugin:window|request_user_attention", {"value": 1}) == ["ok", None]
    wait_for(lambda: demands_attention(wid), what="the urgency hint")
    assert invoke(driver, "plugin:window|request_user_attention", {"value": None}) == ["ok", None]
    wait_for(lambda: not demands_attention(wid), what="the urgency hint to go")


SCREENSAVER = "org.freedesktop.ScreenSaver"
SCREENSAVER_PATH = "/org/freedesktop/ScreenSaver"


def mock_method(address, dest, path, interface, name, in_sig, out_sig, code):
    subprocess.run(["gdbus", "call", "--address", address, "--dest", dest, "--object-path", path,
                    "--method", "org.freedesktop.DBus.Mock.AddMethod", interface, name, in_sig, out_sig, code],
                   check=True, capture_output=True)


class ScreenSaver:
    """A stand-in org.freedesktop.ScreenSaver: cookies count from 1; its log
    has one line per call."""

    def __init__(self, address, log):
        from test_notification import _name_has_owner
        self.address, self.log = address, log
        log.touch()
        self.proc = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", SCREENSAVER,
                                      SCREENSAVER_PATH, SCREENSAVER, "-l", str(log)],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: _name_has_owner(address, SCREENSAVER), what="the screen saver")
        self.method("Inhibit", "ss", "u", "self.cookies = getattr(self, 'cookies', 0) + 1\nret = self.cookies")
        self.method("UnInhibit", "u", "", "")
        self.method("GetActive", "", "b", "ret = False")
        self.idle(0)

    def method(self, name, in_sig, out_sig, code):
        mock_method(self.address, SCREENSAVER, SCREENSAVER_PATH, SCREENSAVER, name, in_sig, out_sig, code)

    def idle(self, seconds):
        self.method("GetSessionIdleTime", "", "u", f"ret = {seconds}")

    def calls(self, name):
        return [line.split(" ", 2)[2] if line.count(" ") > 1 else ""
                for line in self.log.read_text().splitlines() if line.split(" ")[1:2] == [name]]

    def wait_for_calls(self, name, count):
        return wait_for(lambda: len(self.calls(name)) >= count and self.calls(name), what=f"{count} {name} calls")

    def stop(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


@pytest.fixture
def screensaver(session_bus, tmp_path):  # noqa: F811
    s = ScreenSaver(session_bus, tmp_path / "screensaver.log")
    yield s
    s.stop()


LOCK = """
    const done = arguments[0];
    navigator.wakeLock.request('screen').then((s) => {
      window.sentinel = s;
      window.released = [];
      s.addEventListener('release', () => released.push('release'));
      done([s.type, s.released]);
    }, (e) => done(e.name));
"""


def test_a_wake_lock_keeps_the_screen_on_until_released_hidden_left_or_the_shell_ends(screensaver, driver):
    wait_for_hosted(driver)
    assert driver.execute_async_script(LOCK) == ["screen", False]
    assert screensaver.wait_for_calls("Inhibit", 1) == ['"brindlewax" "A page keeps the screen on"']
    assert driver.execute_async_script(
        "const done = arguments[0]; sentinel.release().then(() => done([sentinel.released, released]))"
    ) == [True, ["release"]]
    assert screensaver.wait_for_calls("UnInhibit", 1) == ["1"]

    # Hidden: the lock goes, and a hidden page's request is refused.
    assert driver.execute_async_script(LOCK) == ["screen", False]
    wid = wait_for(shell_windows, what="the shell's window")[0]
    subprocess.run(["xdotool", "windowminimize", "--sync", wid], check=True)
    wait_for(lambda: driver.execute_script("return document.visibilityState") == "hidden", what="hidden")
    assert screensaver.wait_for_calls("UnInhibit", 2) == ["1", "2"]
    assert driver.execute_script("return [sentinel.released, released]") == [True, ["release"]]
    assert driver.execute_async_script(LOCK) == "NotAllowedError"
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True)
    wait_for(lambda: driver.execute_script("return document.visibilityState") == "visible", what="visible")

    # Left for another page, then the shell ends while a lock is held.
    assert driver.execute_async_script(LOCK) == ["screen", False]
    driver.get(f"http://127.0.0.1:{HOSTED_PORT}/other.html")
    assert screensaver.wait_for_calls("UnInhibit", 3) == ["1", "2", "3"]
    assert driver.execute_async_script(LOCK) == ["screen", False]
    assert len(screensaver.wait_for_calls("Inhibit", 4)) == 4
    driver.quit()
    assert screensaver.wait_for_calls("UnInhibit", 4) == ["1", "2", "3", "4"]


def test_a_crashed_page_lets_go_of_its_wake_lock(screensaver, launch, hosted_server, home):
    import os
    import signal
    from conftest import web_processes
    hosted_server.redirect = "/wake.html"
    launch()
    screensaver.wait_for_calls("Inhibit", 1)
    for pid in wait_for(lambda: web_processes(home), what="the web process"):
        os.kill(pid, signal.SIGKILL)
    assert screensaver.wait_for_calls("UnInhibit", 1) == ["1"]



@pytest.fixture
def logind(monkeypatch, tmp_path):
    """logind's stand-in on a private bus that the shell takes for the system
    bus, with the session "auto" (the caller's own)."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         capture_output=True, text=True, check=True).stdout.split()
    address, pid = out[0], int(out[1])
    monkeypatch.setenv("DBUS_SYSTEM_BUS_ADDRESS", address)
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "-t", "logind"],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    from test_notification import _name_has_owner
    wait_for(lambda: _name_has_owner(address, "org.freedesktop.login1"), what="logind")
    subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.login1",
                    "--object-path", "/org/freedesktop/login1", "--method", "org.freedesktop.DBus.Mock.AddSession",
                    "auto", "seat0", "1000", "user", "true"], check=True, capture_output=True)

    def lock(on):
        subprocess.run(["gdbus", "call", "--address", address, "--dest", "org.freedesktop.login1",
                        "--object-path", "/org/freedesktop/login1/session/auto",
                        "--method", "org.freedesktop.login1.Session.SetLockedHint", "true" if on else "false"],
                       check=True, capture_output=True)
    yield lock
    mock.terminate()
    mock.wait(timeout=10)
    import os
    os.kill(pid, 15)


def _prompt_answer(key):
    from test_browser import _answer_prompt
    _answer_prompt(key)


START_DETECTOR = """
    const done = arguments[0];
    window.detector = new IdleDetector();
    window.changes = [];
    detector.addEventListener('change', () => changes.push([detector.userState, detector.screenState]));
    detector.start({threshold: 60000}).then(() => done([detector.userState, detector.screenState]),
                                            (e) => done(e.name));
"""

REQUEST_IDLE = """
    const done = arguments[0];
    window.answer = null;
    IdleDetector.requestPermission().then((a) => { window.answer = a; });
    done();
"""


def test_an_allowed_idle_detector_follows_the_idle_time_and_the_lock(screensaver, logind, driver, home):
    wait_for_hosted(driver)
    assert driver.execute_async_script(START_DETECTOR) == "NotAllowedError"
    driver.execute_async_script(REQUEST_IDLE)
    _prompt_answer("alt+a")
    assert wait_for(lambda: driver.execute_script("return answer"), what="the answer") == "granted"
    assert driver.execute_async_script(START_DETECTOR) == ["active", "unlocked"]
    screensaver.idle(59)
    screensaver.idle(61)
    wait_for(lambda: driver.execute_script("return changes") == [["idle", "unlocked"]], what="idle")
    logind(True)
    wait_for(lambda: driver.execute_script("return changes")[1:] == [["idle", "locked"]], what="locked")
    screensaver.idle(0)
    logind(False)
    wait_for(lambda: driver.execute_script("return changes")[-1] == ["active", "unlocked"], what="back")
    # The answer is the origin's, kept with the others.
    import json
    kept = json.loads((home / ".local/share/com.kestrune.brindlewax/permissions.json").read_text())
    assert kept == {f"http://127.0.0.1:{HOSTED_PORT}": {"idle-detection": "allow"}}


def test_a_denied_or_unserved_idle_detector_is_refused(session_bus, monkeypatch, driver):  # noqa: F811
    # Neither a screen saver service nor logind: nothing to tell the truth by.
    monkeypatch.setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent")
    wait_for_hosted(driver)
    driver.execute_async_script(REQUEST_IDLE)
    _prompt_answer("alt+d")
    assert wait_for(lambda: driver.execute_script("return answer"), what="the answer") == "denied"
    assert driver.execute_async_script(START_DETECTOR) == "NotAllowedError"
    assert driver.execute_script(
        "return new IdleDetector().start({threshold: 1000}).catch((e) => e.name)") == "TypeError"
    # The shell's own pages are allowed without asking, but the session tells nothing.
    open_local(driver)
    driver.execute_async_script(REQUEST_IDLE)
    assert wait_for(lambda: driver.execute_script("return answer"), what="the answer") == "granted"
    assert driver.execute_async_script(START_DETECTOR) == "NotSupportedError"
