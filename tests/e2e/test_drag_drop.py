"""Drags from another program onto the shell's window, as the page's listeners
see them. A small GTK program offers the drag; xdotool moves the pointer."""
import itertools
import os
import subprocess
import threading
import time

import pytest

from conftest import (SHELL, TITLE, open_local, screen_size, shell_windows, wait_for, web_processes,
                      window_geometry)

SOURCE = SHELL.parent / "tests" / "drag_source"
SOURCE_TITLE = "DRAG SOURCE"


def pointer(*args):
    subprocess.run(["xdotool", *map(str, args)], check=True)


def glide(start, end, steps=8):
    for i in range(1, steps + 1):
        pointer("mousemove", "--sync", start[0] + (end[0] - start[0]) * i // steps,
                start[1] + (end[1] - start[1]) * i // steps)
    return end


def client_origin(wid):
    """Where a window's own area starts on the screen, below any frame."""
    out = subprocess.run(["xwininfo", "-id", str(wid)], capture_output=True, text=True,
                         check=True).stdout
    values = dict(line.strip().split(":", 1) for line in out.splitlines() if ":" in line)
    return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"])


class DragSource:
    """The drag source program, with the lines it has reported so far."""

    def __init__(self, uris):
        width, _ = screen_size()
        env = {k: v for k, v in os.environ.items() if k != "GDK_SCALE"}
        self.proc = subprocess.Popen([str(SOURCE), SOURCE_TITLE, str(width - 220), "20", *uris],
                                     stdout=subprocess.PIPE, text=True, env=env)
        self.lines = []
        threading.Thread(target=self._read, daemon=True).start()
        wait_for(lambda: "ready" in self.lines, what="the drag source")
        wid = wait_for(lambda: subprocess.run(
            ["xdotool", "search", "--onlyvisible", "--name", f"^{SOURCE_TITLE}$"],
            capture_output=True, text=True).stdout.split(), what="the source's window")[0]
        x, y = client_origin(wid)
        self.centre = (x + 100, y + 100)

    def _read(self):
        for line in self.proc.stdout:
            self.lines.append(line.strip())

    def wait(self, line, what):
        wait_for(lambda: self.lines and self.lines[-1] == line, what=what)

    def pick_up(self):
        """Presses on the source and pulls until the drag has begun."""
        pointer("mousemove", "--sync", *self.centre)
        pointer("mousedown", 1)
        glide(self.centre, (self.centre[0] - 40, self.centre[1]), steps=4)
        self.wait("begin", "the drag to begin")
        return (self.centre[0] - 40, self.centre[1])

    def close(self):
        self.proc.terminate()
        self.proc.wait(timeout=10)


class Page:
    """The drag test page in the shell's window, and what its listeners saw."""

    def __init__(self, driver, scale=1, page="drag.html"):
        self.driver = driver
        self.scale = scale
        open_local(driver, page)
        wait_for(lambda: driver.execute_script("return window.listening") is True,
                 what="the page's listeners")
        self.wid = shell_windows()[0]

    def seen(self, listener="label"):
        return [(name, payload) for tag, name, payload in
                self.driver.execute_script("return window.seen") if tag == listener]

    def last(self, name):
        events = [payload for n, payload in self.seen() if n == name]
        return events[-1] if events else None

    def position_of(self, point):
        """The page position of a screen point, in physical pixels: the
        toolkit reports whole logical pixels, which this scales back."""
        x, y = client_origin(self.wid)
        return {"x": (point[0] - x) // self.scale * self.scale,
                "y": (point[1] - y) // self.scale * self.scale}

    def hover(self, point, timeout=20.0):
        """Moves the pointer around `point` until the page has a drag-over for
        exactly where the pointer is; returns that place."""
        deadline = time.monotonic() + timeout
        for step in itertools.count():
            here = (point[0] + step % 2 * self.scale, point[1])
            pointer("mousemove", "--sync", *here)
            want = self.position_of(here)
            try:
                wait_for(lambda: self.last("bridge://drag-over") == {"position": want}, timeout=0.5)
                return here
            except AssertionError:
                if time.monotonic() > deadline:
                    raise


def drag_and_drop(page, files, enter_at, drop_at):
    """Drags `files` from the source program into the page at `enter_at` (offsets
    from the window's corner) and drops them around `drop_at`; returns where the
    drop happened on the screen and the drag-enter payload."""
    source = DragSource([f.as_uri() for f in files])
    try:
        x, y = client_origin(page.wid)
        glide(source.pick_up(), (x + enter_at[0], y + enter_at[1]))
        enter = wait_for(lambda: page.last("bridge://drag-enter"), what="the drag to enter")
        at = page.hover((x + drop_at[0], y + drop_at[1]))
        source.wait("accepted", "the window to accept the drag")
        pointer("mouseup", 1)
        wait_for(lambda: page.last("bridge://drag-drop"), what="the drop")
        source.wait("end", "the drag to end")
    finally:
        pointer("mouseup", 1)
        source.close()
    return at, enter


def leave_full_screen(page):
    subprocess.run(["wmctrl", "-r", TITLE, "-b", "remove,fullscreen"], check=True)
    wait_for(lambda: window_geometry(page.wid) == (1200, 770), what="the normal size")


def test_a_label_listener_hears_a_file_drag_enter_leave_and_drop_but_no_resize(driver, tmp_path):
    page = Page(driver)
    leave_full_screen(page)
    wait_for(lambda: page.seen("window")[-1:] == [
        ("bridge://resize", {"width": 1200, "height": 770})], what="the window listener's resize")

    folder = tmp_path / "drop zone"
    folder.mkdir()
    files = [folder / "a file.txt", folder / "ünï €.txt"]
    for f in files:
        f.write_text("x")
    source = DragSource([f.as_uri() for f in files])
    try:
        x, y = client_origin(page.wid)
        glide(source.pick_up(), (x + 300, y + 200))
        wait_for(lambda: page.last("bridge://drag-enter"), what="the drag to enter")
        page.hover((x + 320, y + 220))
        # Back out over the source: the drag leaves the shell's window.
        glide((x + 320, y + 220), source.centre)
        wait_for(lambda: ("bridge://drag-leave", None) in page.seen(), what="the drag to leave")
        # In again, and dropped once the window accepts it.
        glide(source.centre, (x + 500, y + 400))
        at = page.hover((x + 520, y + 420))
        source.wait("accepted", "the window to accept the drag")
        pointer("mouseup", 1)
        wait_for(lambda: page.last("bridge://drag-drop"), what="the drop")
        source.wait("end", "the drag to end")
    finally:
        pointer("mouseup", 1)
        source.close()

    paths = [str(f) for f in files]
    events = page.seen()
    names = [name for name, _ in events]
    # Runs of drag-over fold into one; GTK's leave right before the drop is not reported.
    assert [name for name, _ in itertools.groupby(names)] == [
        "bridge://drag-enter", "bridge://drag-over", "bridge://drag-leave",
        "bridge://drag-enter", "bridge://drag-over", "bridge://drag-drop"]
    enters = [payload for name, payload in events if name == "bridge://drag-enter"]
    assert [sorted(p) for p in enters] == [["paths", "position"]] * 2
    assert all(p["paths"] == paths for p in enters)
    assert all(set(p) == {"position"} for name, p in events if name == "bridge://drag-over")
    assert page.last("bridge://drag-drop") == {"paths": paths, "position": page.position_of(at)}
    # The label listener hears drags but never the window's resizes.
    pointer("windowsize", page.wid, 900, 600)
    wait_for(lambda: page.seen("window")[-1:] == [("bridge://resize", {"width": 900, "height": 600})],
             what="the second resize")
    assert "bridge://resize" not in [name for name, _ in page.seen()]


@pytest.fixture
def double_scale(monkeypatch):
    monkeypatch.setenv("GDK_SCALE", "2")


@pytest.mark.usefixtures("double_scale")
def test_drag_positions_are_in_physical_pixels_on_a_scaled_window(driver, tmp_path):
    page = Page(driver, scale=2)
    assert driver.execute_script("return window.devicePixelRatio") == 2
    dropped = tmp_path / "scaled.txt"
    dropped.write_text("x")
    at, enter = drag_and_drop(page, [dropped], (301, 203), (401, 303))
    assert enter["paths"] == [str(dropped)]
    assert page.last("bridge://drag-drop") == {"paths": [str(dropped)], "position": page.position_of(at)}


@pytest.mark.parametrize("uris, paths", [
    (["https://example.com/page", "mailto:someone@example.com"], None),
    (["file://elsewhere.example/srv/shared.txt"], None),
    (["https://example.com/", "file:///srv/plain.txt", "file://localhost/srv/b%20c.txt"],
     ["/srv/plain.txt", "/srv/b c.txt"]),
    (["file:///srv/%FF%FEname.txt"], ["/srv/\ufffd\ufffdname.txt"]),
], ids=["web addresses", "another host's file", "local files among others", "a name not in UTF-8"])
def test_only_the_local_files_of_a_drag_are_reported(driver, uris, paths):
    page = Page(driver)
    source = DragSource(uris)
    try:
        x, y = client_origin(page.wid)
        at = glide(source.pick_up(), (x + 300, y + 200))
        source.wait("accepted", "the window to accept the drag")
        glide(at, (x + 340, y + 240))
        pointer("mouseup", 1)
        source.wait("end", "the drag to end")
    finally:
        pointer("mouseup", 1)
        source.close()
    # An event emitted after the drop reaches the page after anything the drop caused.
    driver.execute_async_script("""
        window.__BRIDGE_INTERNALS__.invoke('plugin:event|emit_to', {
          target: {kind: 'AnyLabel', label: 'main'}, event: 'test://marker'}).then(arguments[0]);
    """)
    wait_for(lambda: ("test://marker", None) in page.seen(), what="the marker")
    drags = [(name, payload) for name, payload in page.seen() if name.startswith("bridge://drag-")]
    expected = [] if paths is None else [("bridge://drag-enter", paths), ("bridge://drag-drop", paths)]
    assert [(name, p["paths"]) for name, p in drags if name != "bridge://drag-over"] == expected


def test_a_file_dropped_on_a_page_that_ignores_drops_does_not_replace_the_page(driver, tmp_path):
    page = Page(driver, page="drag.html?plain")
    dropped = tmp_path / "stray.txt"
    dropped.write_text("x")
    drag_and_drop(page, [dropped], (300, 200), (320, 220))
    # A round trip after the drop: had the file been opened, the page would be gone.
    assert driver.execute_script("return window.__BRIDGE_INTERNALS__.invoke('plugin:app|name')") == "brindlewax"
    assert driver.current_url == "bridge://localhost/drag.html?plain"


# The page hears the drop in both cases, and the web process gets the dropped
# files' paths from the UI process. But WebKitGTK 2.50 gives the drop event's
# dataTransfer no files on purpose: outside Apple's ports DataTransfer's
# allowsFileAccess() is false (WebKit bug 271957), so `files` is empty and the
# URI list is withheld from getData, whatever the drag source offers. A file
# field takes the dropped files from the drag itself, so a page that drops onto
# one reads them. The sandboxed web process cannot see the file itself: it
# reads it only through what the UI process hands it.
@pytest.mark.parametrize("page_name", [
    pytest.param("drag.html", marks=pytest.mark.xfail(
        strict=True, reason="WebKitGTK leaves the drop's dataTransfer.files empty")),
    "drag.html?field",
], ids=["dataTransfer.files", "a file field"])
def test_the_page_gets_the_drop_and_reads_the_dropped_file(driver, home, tmp_path, page_name):
    page = Page(driver, page=page_name)
    dropped = tmp_path / "read me.txt"
    dropped.write_text("dropped content \u2713")
    for pid in wait_for(lambda: web_processes(home), what="the web process"):
        assert not os.path.lexists(f"/proc/{pid}/root{dropped}")
    drag_and_drop(page, [dropped], (300, 200), (320, 220))
    assert wait_for(lambda: driver.execute_script("return window.dropTypes"), what="the page's drop event")
    assert wait_for(lambda: driver.execute_script("return window.dropped"), timeout=5,
                    what="the file read") == ["read me.txt", "dropped content \u2713"]
