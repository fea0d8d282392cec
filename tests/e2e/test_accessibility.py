"""The shell on the accessibility bus, read with AT-SPI's own client library
(through GObject introspection), as a screen reader reads it: the name it
announces, and the page's context menu, which offers only items that work."""
import json
import os
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import shell_windows, wait_for
from test_notification import _name_has_owner, session_bus  # noqa: F401 (fixture)

IDENTIFIER = "com.kestrune.brindlewax"
TREE = Path(__file__).parent / "tools" / "atspi_tree.py"


@pytest.fixture
def a11y_bus(session_bus, monkeypatch):
    """An accessibility bus beside the test's session bus, and a shell that
    talks to it (the other tests keep GTK off it with NO_AT_BRIDGE)."""
    launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
    wait_for(lambda: _name_has_owner(session_bus, "org.a11y.Bus"), what="the accessibility bus")
    monkeypatch.delenv("NO_AT_BRIDGE", raising=False)
    yield
    os.killpg(launcher.pid, signal.SIGTERM)
    launcher.wait(timeout=10)


def _applications():
    out = subprocess.run(["/usr/bin/python3", str(TREE)], capture_output=True, text=True, timeout=30)
    return json.loads(out.stdout) if out.returncode == 0 else []


def _shell(pid):
    return next((a for a in _applications() if a["pid"] == pid), None)


def _wm_class(wid):
    out = subprocess.run(["xprop", "-id", wid, "WM_CLASS"], capture_output=True, text=True, check=True).stdout
    return out.split("=", 1)[1].strip()


def test_the_shell_is_announced_by_its_name_and_its_window_still_matches_the_desktop_entry(a11y_bus, launch):
    shell = launch()
    app = wait_for(lambda: _shell(shell.proc.pid), what="the shell on the accessibility bus")
    assert app["name"] == "Brindlewax"
    wid = wait_for(shell_windows, what="the window")[0]
    # The instance names the desktop entry (StartupWMClass), as the
    # application id does on Wayland.
    assert _wm_class(wid).startswith(f'"{IDENTIFIER}",')


def test_a_links_context_menu_offers_only_items_that_work(a11y_bus, launch, hosted_server):
    shell = launch()
    wait_for(lambda: "/" in hosted_server.seen, what="the hosted page")
    wid = wait_for(shell_windows, what="the window")[0]
    wait_for(lambda: _shell(shell.proc.pid), what="the shell on the accessibility bus")
    # The hosted page's first line is a link that asks for a new window.
    subprocess.run(["xdotool", "mousemove", "--window", wid, "20", "8", "click", "3"], check=True)
    items = wait_for(lambda: (_shell(shell.proc.pid) or {}).get("menu_items"), what="the context menu")
    assert items == ["Open Link", "Download Linked File", "Copy Link Location"]
    # The first item opens the link in the window itself (WebKit's own item
    # would have followed the link's target and done nothing).
    subprocess.run(["xdotool", "key", "Down", "Return"], check=True)
    wait_for(lambda: "/other.html" in hosted_server.seen, what="the link opened")
