"""The window through its life as a user meets it, with a window manager:
closing asks the page first, F11 leaves and re-enters full screen, the first
frames show the start page's colour, and the window carries every icon size."""
import json
import os
import shutil
import subprocess
import threading
import time

import pytest

from conftest import HOSTED_URL, SHELL, screen_size, shell_windows, wait_for, wait_for_hosted, window_geometry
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
    # Closing again while the question is on the screen changes nothing.
    close_window(wid)
    # "Stay on Page" (Escape): the window and what was typed stay.
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", " more"], check=True)
    wait_for(lambda: "typed=typed%20words%20more" in beacons(hosted_server, "typed="), what="more typed text")
    # The wait for a page that never answers ended when the question came (and
    # did not start again for the second close): the window outlives it.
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


PANEL = """
import subprocess, sys
import gi
gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
gi.require_version("GdkX11", "3.0")
from gi.repository import Gdk, GdkX11, Gtk
panel = Gtk.Window(title="panel")
panel.set_type_hint(Gdk.WindowTypeHint.DOCK)
panel.move(0, 0)
panel.resize(int(sys.argv[1]), int(sys.argv[2]))
panel.show_all()
xid = str(panel.get_window().get_xid())
subprocess.run(["xprop", "-id", xid, "-f", "_NET_WM_STRUT_PARTIAL", "32c", "-set", "_NET_WM_STRUT_PARTIAL",
                f"0,0,{sys.argv[2]},0,0,0,0,0,0,{int(sys.argv[1]) - 1},0,0"], check=True)
print(xid, flush=True)
Gtk.main()
"""


@pytest.fixture
def top_panel():
    """A 300-pixel panel along the screen's top edge: the work area is then
    shorter than the window's normal height."""
    width, _ = screen_size()
    panel = subprocess.Popen(["/usr/bin/python3", "-c", PANEL, str(width), "300"], stdout=subprocess.PIPE, text=True)
    panel.stdout.readline()
    wait_for(lambda: work_area()[1] == 300, what="the panel's strut in the work area")
    yield
    panel.kill()
    panel.wait()


def work_area():
    out = subprocess.run(["xprop", "-root", "_NET_WORKAREA"], capture_output=True, text=True, check=True).stdout
    return [int(v) for v in out.split("=", 1)[1].split(",")[:4]]


def net_wm(wid, name):
    return subprocess.run(["xprop", "-id", wid, name], capture_output=True, text=True, check=True).stdout


def fullscreen(wid):
    return "_NET_WM_STATE_FULLSCREEN" in net_wm(wid, "_NET_WM_STATE")


def frame_geometry(wid):
    """The window with the window manager's frame: x, y, width, height."""
    info = subprocess.run(["xwininfo", "-id", wid], capture_output=True, text=True, check=True).stdout
    g = {k.strip(): v.strip() for k, v in (line.split(":", 1) for line in info.splitlines() if ":" in line)}
    extents = net_wm(wid, "_NET_FRAME_EXTENTS")
    left, right, top, bottom = ([int(v) for v in extents.split("=", 1)[1].split(",")] if "=" in extents
                                else [0, 0, 0, 0])
    return (int(g["Absolute upper-left X"]) - left, int(g["Absolute upper-left Y"]) - top,
            int(g["Width"]) + left + right, int(g["Height"]) + top + bottom)


def test_f11_leaves_full_screen_into_the_work_area_and_enters_it_again_unless_the_page_keeps_the_key(
        driver, top_panel):
    wait_for_hosted(driver)
    driver.execute_script("""
        window.keys = [];
        addEventListener('keydown', (e) => {
          window.keys.push(e.key);
          if (window.keepF11 && e.key === 'F11') e.preventDefault();
        });""")
    wid = wait_for(shell_windows, what="the shell's window")[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True)
    wait_for(lambda: fullscreen(wid), what="full screen at start")

    subprocess.run(["xdotool", "key", "F11"], check=True)
    wait_for(lambda: not fullscreen(wid), what="the window out of full screen")
    ax, ay, aw, ah = work_area()

    seen = []

    def in_work_area():
        x, y, w, h = seen.append(frame_geometry(wid)) or seen[-1]
        return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah
    try:
        wait_for(in_work_area, what="the whole window in the work area")
    except AssertionError as e:
        raise AssertionError(f"{e}: {(ax, ay, aw, ah)}, the window at {sorted(set(seen))}") from None
    # As wide as its normal size, which fits; only its height gave way.
    assert window_geometry(wid)[0] == 1200
    assert driver.execute_script("return window.keys") == ["F11"]

    subprocess.run(["xdotool", "key", "F11"], check=True)
    wait_for(lambda: fullscreen(wid), what="full screen again")
    wait_for(lambda: window_geometry(wid) == screen_size(), what="the screen's size")

    # A page that takes F11 for itself keeps it, as with the other browser keys.
    driver.execute_script("window.keepF11 = true")
    subprocess.run(["xdotool", "key", "F11", "x"], check=True)
    wait_for(lambda: driver.execute_script("return window.keys").count("x") == 1, what="the keys after F11")
    assert fullscreen(wid)


BACKGROUND = (0x08, 0x08, 0x0C)
# The screen is sampled every 10 pixels of each frame.
STEP = 10


class Frames:
    """The screen, captured every 50 ms from before the shell starts, each frame
    sampled on a grid of points (RGB tuples, row by row)."""

    def __init__(self):
        self.width, self.height = screen_size()
        self.cols, self.rows = self.width // STEP, self.height // STEP
        self.frames = []
        self._grab = subprocess.Popen(
            ["ffmpeg", "-loglevel", "error", "-f", "x11grab", "-draw_mouse", "0", "-framerate", "20",
             "-video_size", f"{self.width}x{self.height}", "-i", os.environ["DISPLAY"],
             "-vf", f"scale={self.cols}:{self.rows}:flags=neighbor", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            stdout=subprocess.PIPE)
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: self.frames, what="the first captured frame")

    def _read(self):
        size = self.cols * self.rows * 3
        while True:
            data = self._grab.stdout.read(size)
            if len(data) < size:
                return
            self.frames.append([tuple(data[i:i + 3]) for i in range(0, size, 3)])

    def stop(self):
        self._grab.kill()
        self._grab.wait()

    def shows(self, frame, colour, box):
        """Whether the frame's points inside `box` (fractions x0, y0, x1, y1 of
        the screen) are all `colour`."""
        x0, y0, x1, y1 = box
        return all(frame[r * self.cols + c] == colour
                   for r in range(int(y0 * self.rows), int(y1 * self.rows))
                   for c in range(int(x0 * self.cols), int(x1 * self.cols)))


@pytest.fixture
def frames():
    f = Frames()
    yield f
    f.stop()


def offline_page_up(frames):
    # The Retry button, in the offline page's accent colour, in the middle.
    frame = frames.frames[-1]
    return any(p == (0xE0, 0x9A, 0x3C) for p in frame[len(frame) // 3:2 * len(frame) // 3])


@pytest.mark.parametrize("page", ["a dark hosted page", "the offline page"])
def test_from_the_first_frame_the_window_shows_the_start_pages_colour(launch, hosted_server, frames, page):
    empty = frames.frames[-1]
    if page == "the offline page":
        hosted_server.stop()
        # The offline page's texts and button lie in the middle.
        box = (0, 0, 1, 0.3)
    else:
        hosted_server.redirect = f"{HOSTED_URL}dark.html"
        box = (0, 0, 1, 1)
    first = len(frames.frames)
    launch()
    if page == "the offline page":
        wait_for(lambda: offline_page_up(frames), what="the offline page on the screen")
    else:
        wait_for(lambda: beacons(hosted_server, "dark-painted"), what="the dark page's paint")
    # A second more of frames with the page shown.
    until = len(frames.frames) + 20
    wait_for(lambda: len(frames.frames) >= until, what="more frames")
    sequence = frames.frames[first:until]
    shown = [f for f in sequence if f != empty]
    assert shown, "no frame showed the window"
    wrong = [i for i, f in enumerate(sequence) if f != empty and not frames.shows(f, BACKGROUND, box)]
    assert not wrong, (f"{len(wrong)} of {len(sequence)} frames showed another colour, the first at "
                       f"{wrong[0] * 50} ms: {sorted(set(frames.frames[first + wrong[0]]))[:5]}")


def icon_sizes(wid):
    """The sizes in the window's _NET_WM_ICON: width, height, then its pixels."""
    out = subprocess.run(["xprop", "-len", "100000000", "-id", wid, "-notype", "32c", "_NET_WM_ICON"], capture_output=True, text=True,
                         check=True).stdout
    values = [int(v) for v in out.split("=", 1)[1].split(",")] if "=" in out else []
    sizes = []
    while len(values) >= 2:
        w, h = values[0], values[1]
        sizes.append((w, h))
        values = values[2 + w * h:]
    return sorted(sizes)


def test_the_window_carries_every_icon_size_the_package_installs(launch, home):
    # The package's icons (the test build writes them as the package does),
    # installed in the user's icon theme folder.
    shutil.copytree(SHELL.parent / "packaging/icons", home / ".local/share/icons/hicolor")
    launch()
    wid = wait_for(shell_windows, what="the shell's window")[0]
    installed = sorted((int(d.name.split("x")[0]),) * 2 for d in (SHELL.parent / "packaging/icons").iterdir())
    assert wait_for(lambda: icon_sizes(wid), what="the window's icons") == installed
    assert installed[0] == (16, 16) and installed[-1] == (256, 256)
