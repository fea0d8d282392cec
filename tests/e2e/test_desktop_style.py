"""The desktop's dark style, from a stand-in desktop portal (python3-dbusmock)
on the test's own session bus: read at start and followed live, by the page's
`prefers-color-scheme` and by the window's theme query and event alike."""
import subprocess

import pytest

from conftest import invoke, listen, open_local, received, wait_for
from test_notification import _name_has_owner, session_bus  # noqa: F401 (fixture)

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SETTINGS = "org.freedesktop.portal.Settings"
WINDOW = {"kind": "Window", "label": "main"}
THEME_CHANGED = "bridge://theme-changed"


class Portal:
    """The portal's Settings interface; `Read` answers the scheme kept in a file
    as the real portal does (a variant in a variant), and `set` changes it and
    says so with `SettingChanged`."""

    def __init__(self, bus, folder):
        self.bus = bus
        self.value = folder / "color-scheme"

    def set(self, scheme, announce=True):
        self.value.write_text(str(scheme))
        if announce:
            self._mock("EmitSignal", SETTINGS, "SettingChanged", "ssv",
                       f"[<'org.freedesktop.appearance'>, <'color-scheme'>, <<uint32 {scheme}>>]")

    def _mock(self, method, *args):
        subprocess.run(["gdbus", "call", "--address", self.bus, "--dest", PORTAL, "--object-path", PATH,
                        "--method", "org.freedesktop.DBus.Mock." + method, *args],
                       check=True, capture_output=True)


@pytest.fixture
def portal(session_bus, tmp_path):
    mock = subprocess.Popen(["/usr/bin/python3", "-m", "dbusmock", "--session", PORTAL, PATH, SETTINGS],
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_for(lambda: _name_has_owner(session_bus, PORTAL), what="the stand-in portal")
    p = Portal(session_bus, tmp_path)
    p.set(1, announce=False)  # the user prefers dark before the shell starts
    p._mock("AddMethod", SETTINGS, "Read", "ss", "v",
            f"ret = dbus.UInt32(int(open({str(p.value)!r}).read()), variant_level=2) "
            "if args == ['org.freedesktop.appearance', 'color-scheme'] else dbus.String('', variant_level=2)")
    yield p
    mock.terminate()
    mock.wait(timeout=10)


def _page_scheme(driver):
    return "dark" if driver.execute_script("return matchMedia('(prefers-color-scheme: dark)').matches") else "light"


def test_the_page_and_the_window_follow_the_portals_color_scheme(portal, driver):
    open_local(driver)
    wait_for(lambda: _page_scheme(driver) == "dark", what="the page in the dark style at start")
    assert invoke(driver, "plugin:window|theme") == ["ok", "dark"]
    listen(driver, THEME_CHANGED, WINDOW)
    driver.execute_script("""
        window.schemes = [];
        matchMedia('(prefers-color-scheme: dark)')
          .addEventListener('change', e => window.schemes.push(e.matches ? 'dark' : 'light'));
    """)
    # Prefer light; prefer dark; no preference, which leaves GTK's own (light here).
    for scheme, seen in ((2, ["light"]), (1, ["light", "dark"]), (0, ["light", "dark", "light"])):
        portal.set(scheme)
        wait_for(lambda: driver.execute_script("return window.schemes") == seen, what=f"the page's change to {scheme}")
        wait_for(lambda: [e["payload"] for e in received(driver, THEME_CHANGED, WINDOW)] == seen,
                 what=f"the window's theme event for {scheme}")
        assert invoke(driver, "plugin:window|theme") == ["ok", seen[-1]]
