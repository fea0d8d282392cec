"""The window through its life as a user meets it, with a window manager:
closing asks the page first, F11 leaves and re-enters full screen, the first
frames show the start page's colour, and the window carries every icon size."""
import json
import os
import shutil
import subprocess
import time

import pytest

from conftest import HOSTED_URL, SHELL, TITLE, shell_windows, wait_for
from test_remote_grants import serve_hosted_pages


def save_screenshot(shot, name):
    if os.environ.get("BRINDLEWAX_SCREENSHOTS"):
        shutil.copy(shot, os.path.join(os.environ["BRINDLEWAX_SCREENSHOTS"], name))


def beacons(server, prefix):
    return [p.removeprefix("/beacon-seen?") for p in list(server.seen) if p.startswith("/beacon-seen?" + prefix)]


def close_window(wid):
    """The window manager's close, as its close button or Alt+F4 sends it."""
    subprocess.run(["wmctrl", "-i", "-c", hex(int(wid))], check=True)


@pytest.fixture
def store_host():
    """The hosted pages served from 127.0.0.3, which is granted the store."""
    yield from serve_hosted_pages("127.0.0.3")


def test_closing_asks_the_page_stay_keeps_the_typed_text_and_leave_ends_with_the_stores_written(
        launch, home, hosted_server, store_host, tmp_path):
    # Without a web driver, which changes how the web view treats the question.
    hosted_server.redirect = f"{store_host}draft.html?tell={HOSTED_URL}"
    shell = launch()
    wait_for(lambda: beacons(hosted_server, "ready"), what="the draft page")
    wid = wait_for(shell_windows, what="the shell's window")[0]
    # WebKit asks only pages that the user has used: type into the page.
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True)
    subprocess.run(["xdotool", "mousemove", "--window", wid, "30", "15", "click", "1"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", "typed words"], check=True)
    wait_for(lambda: "typed=typed%20words" in beacons(hosted_server, "typed="), what="the typed text")

    closed_at = time.monotonic()
    close_window(wid)
    wait_for(lambda: len(beacons(hosted_server, "asked")) == 1, what="the page to be asked")
    shot = tmp_path / "close-question.png"
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    save_screenshot(shot, "close-question.png")
    # "Stay on Page" (Escape): the window and what was typed stay.
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", " more"], check=True)
    wait_for(lambda: "typed=typed%20words%20more" in beacons(hosted_server, "typed="), what="more typed text")
    # The wait for a page that never answers ended when the question came: the
    # window outlives it.
    time.sleep(max(0.0, closed_at + 6.5 - time.monotonic()))
    assert shell.proc.poll() is None
    assert shell_windows() == [wid]

    # Asked again, the user leaves (Return): the exit sequence writes the store.
    close_window(wid)
    wait_for(lambda: len(beacons(hosted_server, "asked")) == 2, what="the page to be asked again")
    subprocess.run(["xdotool", "key", "Return"], check=True)
    code, _, err = shell.wait(timeout=30)
    assert code == 0, err
    port = store_host.rsplit(":", 1)[1].rstrip("/")
    store = home / f".local/share/com.kestrune.brindlewax/remote-stores/http%3A%2F%2F127.0.0.3%3A{port}/draft.json"
    assert json.loads(store.read_text()) == {"draft": "typed words more"}


def test_a_page_that_never_answers_the_close_does_not_keep_the_window(launch, hosted_server):
    hosted_server.redirect = f"{HOSTED_URL}hung.html"
    shell = launch()
    wait_for(lambda: beacons(hosted_server, "hung-armed"), what="the hung page")
    close_window(wait_for(shell_windows, what="the shell's window")[0])
    code, _, err = shell.wait(timeout=30)
    assert code == 0, err
