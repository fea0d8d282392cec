"""Desktop notifications from the real shell, delivered to a stand-in
notification daemon (python3-dbusmock's template) on a private session bus;
the page's Notification object that the shim script installs."""
import os
import signal
import subprocess

import pytest

from conftest import invoke, open_local, shell_windows, wait_for, wait_for_hosted

DAEMON_NAME = "org.freedesktop.Notifications"


def _name_has_owner(address, name):
    out = subprocess.run(
        ["dbus-send", f"--bus={address}", "--dest=org.freedesktop.DBus", "--print-reply",
         "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", f"string:{name}"],
        capture_output=True, text=True)
    return "boolean true" in out.stdout


@pytest.fixture
def session_bus(monkeypatch):
    """A private session bus for the shell, ended with the test."""
    out = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                         capture_output=True, text=True, check=True).stdout.split()
    address, pid = out[0], int(out[1])
    monkeypatch.setenv("DBUS_SESSION_BUS_ADDRESS", address)
    yield address
    os.kill(pid, 15)


@pytest.fixture
def daemon_log(session_bus, tmp_path):
    """The stand-in daemon on the private bus; its log file, one line per Notify call."""
    log = tmp_path / "notify.log"
    log.touch()
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "-t", "notification_daemon",
                             "-l", str(log)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: _name_has_owner(session_bus, DAEMON_NAME), what="the notification daemon")
    yield log
    mock.terminate()
    mock.wait(timeout=10)


def notify_calls(log):
    return [line.split(" ", 1)[1] for line in log.read_text().splitlines() if " Notify " in line]


def wait_for_calls(log, count):
    return wait_for(lambda: len(notify_calls(log)) >= count and notify_calls(log), what=f"{count} Notify calls")


ICON = "com.kestrune.brindlewax"


def call(title, body="", hints='"suppress-sound": True', actions="[]", replaces=0):
    """A logged Notify call: the shell's icon and desktop entry on every one."""
    return (f'Notify "brindlewax" {replaces} "{ICON}" "{title}" "{body}" {actions} '
            f'{{"desktop-entry": "com.kestrune.brindlewax", {hints}}} -1')


def page_call(title, body="", **kw):
    """A notice from the page's Notification object, whose click comes back."""
    return call(title, body, actions='["default", "Show"]', **kw)


def test_a_page_notification_reaches_the_daemon_once(daemon_log, driver):
    open_local(driver)
    driver.execute_script("new Notification('Hi')")
    assert wait_for_calls(daemon_log, 1) == [page_call("Hi")]
    # A later round trip and a second notification: still one call for the first.
    driver.execute_script("Notification('second', {body: 'b'})")
    assert wait_for_calls(daemon_log, 2) == [page_call("Hi"), page_call("second", "b")]


def test_titles_and_sounds_arrive_as_the_page_gave_them_and_bodies_as_escaped_markup(daemon_log, driver):
    open_local(driver)
    records = [
        {"title": "a<b & 'c'", "body": "x > y & <b>z</b>"},
        {"title": "mail", "sound": "Mail"},
        {"title": "lower", "sound": "mail"},
        {"title": "default", "sound": "Default"},
        {"title": "call", "sound": "Call10"},
        {"body": "no title", "schedule": {"every": {"interval": "Day", "count": 1}}},
    ]
    for record in records:
        assert invoke(driver, "plugin:notification|notify", {"options": record}) == ["ok", None]
        # One at a time: the daemon logs calls in the order they arrive.
        wait_for_calls(daemon_log, records.index(record) + 1)
    assert notify_calls(daemon_log) == [
        call("a<b & 'c'", "x &gt; y &amp; &lt;b&gt;z&lt;/b&gt;"),
        call("mail", hints='"sound-name": "message-new-email"'),
        call("lower"),
        f'Notify "brindlewax" 0 "{ICON}" "default" "" [] {{"desktop-entry": "com.kestrune.brindlewax"}} -1',
        call("call", hints='"sound-name": "phone-incoming-call"'),
        call("brindlewax", "no title"),
    ]


def test_the_options_object_gains_the_title_and_is_frozen(daemon_log, driver):
    open_local(driver)
    state = driver.execute_script("""
        const opts = {title: 'old', body: 'b'};
        const made = new Notification('Hi', opts);
        return [opts.title, Object.isFrozen(opts), typeof made.close, made instanceof EventTarget];
    """)
    assert state == ["Hi", True, "function", True]
    assert wait_for_calls(daemon_log, 1) == [page_call("Hi", "b")]


def test_permission_reads_denied_then_granted_and_cannot_be_assigned(session_bus, driver):
    open_local(driver)
    # The page's first script already sees the start-up step done ("default"
    # lasts only while the shim sets up, before any page script runs).
    assert driver.execute_script("return Notification.permission") == "denied"
    assert driver.execute_script("return Object.keys(Notification)") == ["requestPermission", "permission"]
    assert driver.execute_script("""
        try { Notification.permission = 'granted'; return 'assigned'; }
        catch (e) { return e.message; }
    """) == "Readonly property"
    assert driver.execute_async_script("""
        const done = arguments[0];
        Notification.requestPermission().then(v => done([v, Notification.permission]), e => done(['err', e]));
    """) == ["granted", "granted"]
    assert invoke(driver, "plugin:notification|is_permission_granted") == ["ok", True]


def test_notify_answers_null_at_once_when_no_daemon_answers(session_bus, tmp_path, driver):
    open_local(driver)
    assert not _name_has_owner(session_bus, DAEMON_NAME)
    for _ in range(3):
        assert invoke(driver, "plugin:notification|notify", {"options": {"title": "nobody"}}) == ["ok", None]
    driver.execute_script("new Notification('nobody either')")
    # A daemon that owns the name but never answers: a call that waited for it
    # would hold its command for the bus's 25 s timeout, past the page script's
    # 20 s limit, and more of them than workers would stall every other command.
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "-t", "notification_daemon",
                             "-l", str(tmp_path / "stopped.log")],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        wait_for(lambda: _name_has_owner(session_bus, DAEMON_NAME), what="the notification daemon")
        mock.send_signal(signal.SIGSTOP)
        for _ in range(6):
            assert invoke(driver, "plugin:notification|notify", {"options": {"title": "stalled"}}) == ["ok", None]
        assert invoke(driver, "plugin:app|version")[0] == "ok"
    finally:
        mock.send_signal(signal.SIGCONT)
        mock.terminate()
        mock.wait(timeout=10)


def test_unhandled_notification_commands_pass_authorization_and_are_unknown(session_bus, driver):
    open_local(driver)
    assert invoke(driver, "plugin:notification|get_active") == ["err", "Command get_active not found"]
    assert invoke(driver, "plugin:notification|notify", {"options": {"title": 5}}) == [
        "err", "invalid args `options` for command `notify`: invalid type: integer `5`, expected a string"]


def daemon_signal(address, name, signature, values):
    """Has the stand-in daemon emit `name` with GVariant text `values`."""
    subprocess.run(["gdbus", "call", "--address", address, "--dest", DAEMON_NAME,
                    "--object-path", "/org/freedesktop/Notifications",
                    "--method", "org.freedesktop.DBus.Mock.EmitSignal",
                    "org.freedesktop.Notifications", name, signature, values],
                   check=True, capture_output=True)


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True).stdout
    return int(out.rsplit(" ", 1)[1], 16) if "#" in out else 0


def demands_attention(wid):
    out = subprocess.run(["xprop", "-id", wid, "_NET_WM_STATE"], capture_output=True, text=True).stdout
    return "_NET_WM_STATE_DEMANDS_ATTENTION" in out


RECORD_EVENTS = """
    window.heard = [];
    window.notices = [];
    for (const [title, options] of arguments[0]) {
      const n = new Notification(title, options);
      for (const type of ['show', 'click', 'close', 'error']) {
        n.addEventListener(type, () => heard.push(title + ' ' + type));
      }
      notices.push(n);
    }
"""


def test_a_clicked_notice_brings_the_window_back_and_the_page_sees_click(session_bus, daemon_log, driver):
    open_local(driver)
    wid = wait_for(shell_windows, what="the shell's window")[0]
    wait_for(lambda: active_window() == int(wid), what="the shell's window to be active")
    subprocess.run(["xdotool", "windowminimize", "--sync", wid], check=True)
    wait_for(lambda: active_window() != int(wid), what="the shell's window to lose focus")
    # The toolkit has seen it too.
    wait_for(lambda: not driver.execute_script("return document.hasFocus()"), what="the page to lose focus")
    driver.execute_script(RECORD_EVENTS, [["Hi", {}]])
    assert wait_for_calls(daemon_log, 1) == [page_call("Hi")]
    # Away from the window, the notice asks for the user's attention.
    wait_for(lambda: demands_attention(wid), what="the urgency hint")
    wait_for(lambda: driver.execute_script("return heard") == ["Hi show"], what="show")
    daemon_signal(session_bus, "ActivationToken", "us", "[<uint32 1>, <'startup_TIME0'>]")
    daemon_signal(session_bus, "ActionInvoked", "us", "[<uint32 1>, <'default'>]")
    wait_for(lambda: active_window() == int(wid), what="the window to come back")
    wait_for(lambda: driver.execute_script("return heard") == ["Hi show", "Hi click"], what="click")
    # Focused, it asks no more.
    wait_for(lambda: not demands_attention(wid), what="the urgency hint to go")
    # The server closes a clicked notice: the page hears close, once.
    daemon_signal(session_bus, "NotificationClosed", "uu", "[<uint32 1>, <uint32 2>]")
    wait_for(lambda: driver.execute_script("return heard")[2:] == ["Hi close"], what="close")


def test_a_tag_replaces_the_earlier_notice_and_close_withdraws_it(session_bus, daemon_log, driver):
    open_local(driver)
    driver.execute_script(RECORD_EVENTS, [["one", {"tag": "t"}], ["other", {"tag": "u"}]])
    wait_for_calls(daemon_log, 2)
    driver.execute_script(RECORD_EVENTS, [["two", {"tag": "t", "requireInteraction": True}]])
    assert wait_for_calls(daemon_log, 3)[2] == page_call(
        "two", hints='"suppress-sound": True, "urgency": 2', replaces=1)
    wait_for(lambda: driver.execute_script("return heard") == ["two show"], what="show")
    driver.execute_script("notices[0].close(); notices[0].close()")
    wait_for(lambda: "CloseNotification 1" in daemon_log.read_text(), what="the notice to be withdrawn")
    assert driver.execute_script("return heard") == ["two show", "two close"]
    assert daemon_log.read_text().count("CloseNotification") == 1


def test_a_page_the_shell_refuses_hears_denied_and_error(session_bus, daemon_log, driver):
    wait_for_hosted(driver)
    state = driver.execute_async_script("""
        const done = arguments[0];
        const heard = [];
        const hear = (what) => {
          heard.push(what);
          if (heard.length === 3) done([Notification.permission, heard.sort()]);
        };
        const n = new Notification('Hi');
        n.onerror = () => hear('error');
        n.onshow = () => hear('show');
        Notification.requestPermission((answer) => hear('callback ' + answer))
          .then((answer) => hear('promise ' + answer));
    """)
    assert state == ["denied", ["callback denied", "error", "promise denied"]]
    assert notify_calls(daemon_log) == []
