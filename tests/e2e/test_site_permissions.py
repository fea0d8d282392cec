"""The way back from an answer to a permission prompt, in the real window under
the window manager: the prompt is a dialog of the window that says where to
change the answer, and the page menu's "Site permissions…" lists the site's
remembered answers and changes or forgets them for its next request, in this
run and the next."""
import json
import subprocess

from conftest import HOSTED_URL, shell_windows, wait_for
from test_accessibility import _shell, a11y_bus  # noqa: F401 (fixture)
from test_browser import _keep_screenshot, _key, _prompts
from test_notification import session_bus  # noqa: F401 (fixture)

PERMISSIONS = ".local/share/com.kestrune.brindlewax/permissions.json"
ORIGIN = HOSTED_URL.rstrip("/")
MENU_ITEM = "Site permissions…"


def _outcomes(hosted_server, count):
    """What locate.html reported, once it reported `count` things."""
    def reported():
        got = [p.split("/")[3] for p in hosted_server.seen if p.startswith("/outcome/locate/")]
        return got if len(got) >= count else None
    return wait_for(reported, timeout=30, what=f"{count} reports of the page")


def _saved(home):
    return json.loads((home / PERMISSIONS).read_text())


def _windows_named(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                         text=True)
    return out.stdout.split()


def _property(wid, name):
    out = subprocess.run(["xprop", "-id", wid, name], capture_output=True, text=True, check=True).stdout
    return out.split("=", 1)[1].strip() if "=" in out else out.split(":", 1)[1].strip()


def _assert_a_dialog_of(dialog, window):
    """Transient for the window, modal, and with no frame of the window
    manager's, whose minimise and maximise buttons openbox would show: the
    dialog's own title bar shows a close button alone (see the screenshots)."""
    assert _property(dialog, "_NET_WM_WINDOW_TYPE") == "_NET_WM_WINDOW_TYPE_DIALOG"
    assert int(_property(dialog, "WM_TRANSIENT_FOR").split("#")[1], 16) == int(window)
    assert "_NET_WM_STATE_MODAL" in _property(dialog, "_NET_WM_STATE")
    assert "_NET_WM_STATE_SKIP_TASKBAR" in _property(dialog, "_NET_WM_STATE")
    extents = []
    try:
        wait_for(lambda: extents.append(_property(dialog, "_NET_FRAME_EXTENTS")) or extents[-1] == "0, 0, 0, 0",
                 what="no frame around the dialog")
    except AssertionError:
        raise AssertionError(f"the frame around the dialog: {extents[-1]}, asked for with the hints "
                             f"{_property(dialog, '_MOTIF_WM_HINTS')}")
    assert "_NET_WM_ACTION_MAXIMIZE_HORZ" not in _property(dialog, "_NET_WM_ALLOWED_ACTIONS")


def _screenshot(tmp_path, name, window="root"):
    shot = tmp_path / name
    subprocess.run(["import", "-window", window, str(shot)], check=True)
    _keep_screenshot(shot, name)
    return shot.read_bytes()


def _menu_items(shell, wid):
    subprocess.run(["xdotool", "mousemove", "--window", wid, "300", "300", "click", "3"], check=True)
    return wait_for(lambda: (_shell(shell.proc.pid) or {}).get("menu_items"), what="the context menu")


def _open_site_permissions(shell, wid):
    assert _menu_items(shell, wid)[-1] == MENU_ITEM
    _key("Up", "Return")  # the menu's last item
    dialog = wait_for(lambda: _windows_named("Site permissions"), what="the site permissions")[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", dialog], check=True)
    return dialog


def _close_site_permissions():
    _key("Escape")
    wait_for(lambda: not _windows_named("Site permissions"), what="the site permissions to close")


def test_a_denied_location_is_allowed_from_the_site_permissions_for_the_next_request_and_run(
        a11y_bus, launch, hosted_server, home, tmp_path):
    hosted_server.redirect = "/locate.html"
    shell = launch()
    wid = wait_for(shell_windows, what="the window")[0]
    prompt = wait_for(_prompts, what="the permission prompt")[0]
    _assert_a_dialog_of(prompt, wid)
    _screenshot(tmp_path, "permission-prompt.png")
    subprocess.run(["xdotool", "windowactivate", "--sync", prompt], check=True)
    _key("alt+d")
    assert _outcomes(hosted_server, 2) == ["state-prompt", "1"]
    assert _saved(home) == {ORIGIN: {"location": "deny"}}

    dialog = _open_site_permissions(shell, wid)
    _assert_a_dialog_of(dialog, wid)
    before = _screenshot(tmp_path, "site-permissions-denied.png", dialog)
    _key("alt+a")
    wait_for(lambda: _saved(home) == {ORIGIN: {"location": "allow"}}, what="the answer changed")
    # The buttons' look changes through a short transition: the picture is
    # kept once two in a row are the same.
    shots = [before]
    wait_for(lambda: shots.append(_screenshot(tmp_path, "site-permissions-allowed.png", dialog))
             or shots[-1] != before and shots[-1] == shots[-2], interval=0.3, what="the dialog to show the change")
    # The page's next request gets the new answer without a prompt: allowed,
    # and unavailable, as no location source runs under test. WebKit keeps a
    # document's first answer for the document's life, so the dialog's Reload
    # brings a new one.
    hosted_server.seen.clear()
    _key("alt+r")
    wait_for(lambda: not _windows_named("Site permissions"), what="the site permissions to close")
    assert _outcomes(hosted_server, 2) == ["state-granted", "2"]
    assert _prompts() == []

    # And so does the next run.
    shell.kill()
    wait_for(lambda: not shell_windows(), what="the first shell to end")
    hosted_server.seen.clear()
    shell = launch()
    wid = wait_for(shell_windows, what="the window")[0]
    assert _outcomes(hosted_server, 2) == ["state-granted", "2"]
    assert _prompts() == []

    # Forgotten, the site asks again, and the menu no longer offers the item.
    wait_for(lambda: _shell(shell.proc.pid), what="the shell on the accessibility bus")
    _open_site_permissions(shell, wid)
    _key("alt+f")
    wait_for(lambda: _saved(home) == {}, what="the answer forgotten")
    _close_site_permissions()
    assert MENU_ITEM not in _menu_items(shell, wid)
    _key("Escape")
    hosted_server.seen.clear()
    _key("F5")
    assert _outcomes(hosted_server, 1) == ["state-prompt"]
    wait_for(_prompts, what="the prompt again")
