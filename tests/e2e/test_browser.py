"""What the web view gives the hosted application as a browser would: safe
downloads with their notices, recovery from a crashed page, permission prompts
and the browser keys. A loopback site of the test's own plays the pages."""
import http.server
import os
import signal
import subprocess
import threading

import pytest

from conftest import SHELL, stand_in_opener, wait_for, wait_for_hosted, web_processes
from test_notification import daemon_log, notify_calls, session_bus  # noqa: F401 (fixtures)

CSV = b"id,name\n1,first\n"
# The paths the site was asked for, in order.
SEEN = []

HANG = b"""<!DOCTYPE html><html><head><title>Hang</title>
<style>html, body { margin: 0; width: 100%; height: 100%; background: #5a3f7a; }</style></head>
<body><script>addEventListener('keydown', e => { if (e.key === 'h') for (;;) {} });</script></body></html>"""

PAGE = b"""<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Site</title></head><body>
<p id="text">The quick brown fox. A brown dog. Brown bread.</p>
<a id="csv" href="/report.csv">report</a>
<a id="existing" href="/existing.txt">existing</a>
<a id="broken" href="/broken.bin">broken</a>
<a id="data" href="data:text/plain;base64,ZGF0YSBieXRlcw==" download="from-data.txt">data</a>
<a id="blob" download="from-blob.txt">blob</a>
<textarea id="field"></textarea>
<script>
document.getElementById('blob').href = URL.createObjectURL(new Blob(['blob bytes'], {type: 'text/plain'}));
window.keys = [];
addEventListener('keydown', e => {
  window.keys.push(e.key);
  if (window.takeCtrlF && e.ctrlKey && e.key === 'f') e.preventDefault();
});
</script>
</body></html>"""


class _Site(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _send(self, body, content_type="text/html", extra=()):
        self.send_response(200)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.server.seen.append(self.path)
        if self.path == "/report.csv":
            self._send(CSV, "text/csv", [("Content-Disposition", 'attachment; filename="report.csv"')])
        elif self.path == "/existing.txt":
            self._send(b"downloaded", "text/plain", [("Content-Disposition", "attachment")])
        elif self.path == "/broken.bin":
            # Promises more than it sends, then closes: the download fails.
            self.send_response(200)
            self.send_header("Content-Type", "application/octet-stream")
            self.send_header("Content-Disposition", 'attachment; filename="broken.bin"')
            self.send_header("Content-Length", "100000")
            self.end_headers()
            self.wfile.write(b"x" * 10)
            self.wfile.flush()
            self.close_connection = True
        elif self.path == "/hang.html":
            self._send(HANG)
        else:
            self._send(PAGE)


@pytest.fixture(scope="module")
def site():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Site)
    server.seen = SEEN
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}"
    server.shutdown()
    server.server_close()


def _open_site(driver, site):
    driver.get(site + "/page.html")
    wait_for(lambda: driver.execute_script("return document.readyState") == "complete", what="the site's page")


def _file(path, content):
    return wait_for(lambda: path.exists() and path.read_bytes() == content and path, what=f"{path.name} saved")


def _choose_action(bus, notice_id, key):
    """The stand-in daemon says the user chose an action of a notice."""
    subprocess.run(["gdbus", "call", "--address", bus, "--dest", "org.freedesktop.Notifications",
                    "--object-path", "/org/freedesktop/Notifications",
                    "--method", "org.freedesktop.DBus.Mock.EmitSignal", "org.freedesktop.Notifications",
                    "ActionInvoked", "us", f"[<uint32 {notice_id}>, <'{key}'>]"],
                   check=True, capture_output=True)


def _named(name):
    return f"\u2068{name}\u2069"


def test_downloads_never_replace_a_file_and_end_with_a_notice(session_bus, daemon_log, driver, home, site):
    opened = stand_in_opener(home, ["text/csv", "inode/directory"], "%f")
    downloads = home / "Downloads"
    downloads.mkdir()
    (downloads / "existing.txt").write_bytes(b"the user's own")
    _open_site(driver, site)

    driver.find_element("id", "csv").click()
    _file(downloads / "report.csv", CSV)
    driver.find_element("id", "csv").click()
    _file(downloads / "report (1).csv", CSV)
    assert (downloads / "report.csv").read_bytes() == CSV

    driver.find_element("id", "existing").click()
    _file(downloads / "existing (1).txt", b"downloaded")
    assert (downloads / "existing.txt").read_bytes() == b"the user's own"

    # data: and blob: addresses with a `download` name.
    driver.find_element("id", "data").click()
    _file(downloads / "from-data.txt", b"data bytes")
    driver.find_element("id", "blob").click()
    _file(downloads / "from-blob.txt", b"blob bytes")

    driver.find_element("id", "broken").click()
    # The file names keep their own direction in the titles (between isolates).
    calls = wait_for(lambda: any(_named("broken.bin") + " could not be downloaded" in c for c in notify_calls(daemon_log))
                     and notify_calls(daemon_log), what="the failure notice")
    wait_for(lambda: not (downloads / "broken.bin").exists(), what="the failed download's file to go")

    assert [c.split('"')[5:8] for c in calls if "broken" in c] == [
        [_named("broken.bin") + " could not be downloaded", " ", "The connection ended after 10 of 100000 bytes."]]
    # Every notice carries the shell's icon and desktop entry.
    assert {c.split('"')[3] for c in calls} == {"com.kestrune.brindlewax"}
    assert all('"desktop-entry": "com.kestrune.brindlewax"' in c for c in calls)
    folder = str(downloads)
    done = [c for c in calls if "could not" not in c]
    assert f'"{_named("report.csv")} downloaded" "{folder}" ["open", "Open", "show", "Show in folder"]' in done[0]
    assert sorted(c.split('"')[5] for c in done) == sorted(f"{_named(n)} downloaded" for n in [
        "existing (1).txt", "from-blob.txt", "from-data.txt", "report (1).csv", "report.csv"])
    # The first notice's actions: the daemon numbers notices from 1.
    _choose_action(session_bus, 1, "open")
    wait_for(lambda: opened() == [str(downloads / "report.csv")], what="the file opened")
    _choose_action(session_bus, 1, "show")
    wait_for(lambda: opened()[1:] == [folder], what="the folder shown")
    assert sorted(p.name for p in downloads.iterdir()) == sorted([
        "existing (1).txt", "existing.txt", "from-blob.txt", "from-data.txt", "report (1).csv", "report.csv"])


def _key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def _corner_colours(shot):
    from conftest import screen_size
    w, h = screen_size()
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    fmt = f"%[hex:p{{5,{h - 5}}}] %[hex:p{{{w - 5},{h - 5}}}]"
    return subprocess.run(["convert", str(shot), "-format", fmt, "info:"], capture_output=True, text=True,
                          check=True).stdout.split()


def _keep_screenshot(shot, name):
    if os.environ.get("BRINDLEWAX_SCREENSHOTS"):
        import shutil
        shutil.copy(shot, os.path.join(os.environ["BRINDLEWAX_SCREENSHOTS"], name))


def _reason(driver):
    return driver.execute_script("const r = document.getElementById('reason'); return r && r.textContent")


def _script(driver, script):
    """The script's result, or None while the driver cannot reach the page."""
    from selenium.common.exceptions import WebDriverException
    try:
        return driver.execute_script(script)
    except WebDriverException:
        return None


def test_a_killed_web_process_shows_the_crash_page_and_f5_brings_the_page_back(launch, hosted_server, home,
                                                                              tmp_path):
    # Without a web driver: WebKit's automation session loses a page whose web
    # process was killed. The hosted page turns blue when a bridge call is
    # answered (a remote page cannot send the window to a local one).
    hosted_server.redirect = "/answered.html"
    launch()
    shot = tmp_path / "crashed.png"
    on_screen = lambda colour: all(c.upper().startswith(colour) for c in _corner_colours(shot))  # noqa: E731
    wait_for(lambda: on_screen("3050A0"), what="the local page's answered call")
    for pid in wait_for(lambda: web_processes(home), what="the web process"):
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: on_screen("08080C"), what="the crash page on the screen")
    _keep_screenshot(shot, "crashed.png")
    _key("F5")
    wait_for(lambda: on_screen("3050A0"), what="the page again, with its call answered")


def test_f5_and_ctrl_r_reload_and_alt_arrows_go_back_and_forward_but_never_to_the_start_page(driver, site):
    from conftest import HOSTED_URL
    wait_for(lambda: driver.current_url == HOSTED_URL, what="the hosted page")
    _key("alt+Left")
    _open_site(driver, site)
    assert driver.execute_script("return history.length") == 2  # the hosted page and this one
    _key("alt+Left")
    wait_for(lambda: _script(driver, "return location.href") == HOSTED_URL, what="back to the hosted page")
    _key("alt+Left")
    _key("alt+Right")
    wait_for(lambda: _script(driver, "return location.href") == site + "/page.html", what="forward to the site")

    SEEN.clear()
    for count, key in enumerate(("F5", "ctrl+r", "shift+F5"), start=1):
        _key(key)
        wait_for(lambda: SEEN.count("/page.html") == count, what=f"the page asked for again after {key}")
        wait_for(lambda: _script(driver, "return document.readyState") == "complete", what="the page")


def _prompts():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Permission request$"],
                         capture_output=True, text=True)
    return out.stdout.split()


def _ask_location(driver):
    driver.execute_script("""
        window.geo = null;
        navigator.geolocation.getCurrentPosition(p => { window.geo = 'position'; },
                                                 e => { window.geo = e.code; }, {timeout: 5000});
    """)


def _location_answer(driver):
    return wait_for(lambda: driver.execute_script("return window.geo"), what="the location answer")


def _answer_prompt(key, tmp_path=None):
    prompt = wait_for(_prompts, what="the permission prompt")[0]
    if tmp_path:
        shot = tmp_path / "prompt.png"
        subprocess.run(["import", "-window", "root", str(shot)], check=True)
        _keep_screenshot(shot, "prompt.png")
    subprocess.run(["xdotool", "windowactivate", "--sync", prompt], check=True)
    _key(key)
    wait_for(lambda: not _prompts(), what="the prompt to close")


def _permission_state(driver):
    return driver.execute_async_script("""
        const done = arguments[0];
        navigator.permissions.query({name: 'geolocation'}).then(s => done(s.state), e => done(String(e)));
    """)


def test_location_requests_prompt_once_and_the_answer_holds_after_a_restart(driver, home, site, tmp_path):
    from conftest import HOSTED_URL, start_driver
    wait_for(lambda: driver.current_url == HOSTED_URL, what="the hosted page")
    _ask_location(driver)
    _answer_prompt("alt+a", tmp_path)
    # Allowed: no location source runs under test, so the answer is "unavailable" (2), not "denied" (1).
    assert _location_answer(driver) == 2
    assert _permission_state(driver) == "granted"

    _open_site(driver, site)
    _ask_location(driver)
    _answer_prompt("alt+d")
    assert _location_answer(driver) == 1
    # Escape denies this request only.
    driver.get(site.replace("127.0.0.1", "localhost") + "/page.html")
    _ask_location(driver)
    _answer_prompt("Escape")
    assert _location_answer(driver) == 1
    driver.quit()
    wait_for(lambda: not web_processes(home), what="the first shell to end")
    import json
    kept = home / ".local/share/com.kestrune.brindlewax/permissions.json"
    saved = json.loads(kept.read_text())
    assert kept.stat().st_mode & 0o777 == 0o600
    assert saved == {HOSTED_URL.rstrip("/"): {"location": "allow"}, site: {"location": "deny"}}

    again = start_driver()
    try:
        wait_for(lambda: again.current_url == HOSTED_URL, what="the hosted page")
        _ask_location(again)
        assert _location_answer(again) == 2
        _open_site(again, site)
        _ask_location(again)
        assert _location_answer(again) == 1
        assert _prompts() == []
    finally:
        again.quit()


def _selection(driver):
    return driver.execute_script("""
        const s = window.getSelection();
        return s.rangeCount ? [s.toString(), s.getRangeAt(0).startOffset] : null;
    """)


def _print_dialogs():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^Print$"], capture_output=True, text=True)
    return out.stdout.split()


def test_ctrl_f_finds_text_ctrl_p_prints_and_a_page_may_keep_the_keys(driver, site, tmp_path):
    _open_site(driver, site)
    _key("ctrl+f")
    subprocess.run(["xdotool", "type", "--delay", "50", "brown"], check=True)
    wait_for(lambda: (_selection(driver) or [""])[0].lower() == "brown", what="the first match selected")
    first = _selection(driver)
    shot = tmp_path / "find.png"
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    _keep_screenshot(shot, "find-bar.png")
    _key("Return")
    wait_for(lambda: _selection(driver) != first, what="the next match")
    _key("shift+Return")
    wait_for(lambda: _selection(driver) == first, what="the previous match")
    # The page saw Ctrl+F first; the typed text went to the find bar. Escape
    # gives the keys back.
    assert driver.execute_script("return window.keys") == ["Control", "f"]
    _key("Escape")
    _key("x")
    wait_for(lambda: driver.execute_script("return window.keys") == ["Control", "f", "x"], what="a key in the page")

    # A page that takes Ctrl+F for itself keeps it.
    driver.execute_script("window.takeCtrlF = true; window.keys = []; document.getElementById('field').focus()")
    _key("ctrl+f")
    subprocess.run(["xdotool", "type", "--delay", "50", "yz"], check=True)
    wait_for(lambda: driver.execute_script("return document.getElementById('field').value") == "yz",
             what="the page's field to get the typing")

    _key("ctrl+p")
    dialog = wait_for(_print_dialogs, what="the print dialog")[0]
    subprocess.run(["xdotool", "windowactivate", "--sync", dialog], check=True)
    _key("Escape")
    wait_for(lambda: not _print_dialogs(), what="the print dialog to close")


@pytest.fixture
def english(monkeypatch):
    """A user whose locale is US English: the shell then names en_US, whose
    dictionary (hunspell-en-us) the package depends on. Under the test
    session's C locale it names no language and WebKit falls back to its own
    default, which would test less of the shell."""
    monkeypatch.setenv("LANG", "en_US.UTF-8")
    for name in ("LANGUAGE", "LC_ALL", "LC_MESSAGES"):
        monkeypatch.delenv(name, raising=False)


def _red_pixels(shot, left, top, width, height):
    """How many strongly red pixels the screenshot has in the box: WebKit marks
    a misspelled word with a red underline."""
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    text = subprocess.run(["convert", str(shot), "-crop", f"{width}x{height}+{left}+{top}", "-depth", "8", "txt:-"],
                          capture_output=True, text=True, check=True).stdout
    red = 0
    for line in text.splitlines()[1:]:
        r, g, b = (int(v) for v in line.split("(", 1)[1].split(")", 1)[0].split(",")[:3])
        red += r > 150 and g < 110 and b < 110
    return red


def test_a_misspelled_word_in_a_field_is_marked(english, driver, site, tmp_path):
    # Spelling starts once the hosted application has loaded.
    wait_for_hosted(driver)
    _open_site(driver, site)
    left, top, width, height = driver.execute_script("""
        const field = document.getElementById('field');
        field.style = 'position: fixed; left: 20px; top: 200px; width: 600px; height: 60px; font: 24px sans-serif';
        field.focus();
        const r = field.getBoundingClientRect();
        return [r.left, r.top, r.width, r.height].map(Math.round);
    """)
    shot = tmp_path / "spelling.png"
    assert _red_pixels(shot, left, top, width, height) == 0
    subprocess.run(["xdotool", "type", "--delay", "30", "Thsi sentense is rong "], check=True)
    wait_for(lambda: driver.execute_script("return document.getElementById('field').value") == "Thsi sentense is rong ",
             what="the typed text")
    wait_for(lambda: _red_pixels(shot, left, top, width, height) > 20, timeout=30, interval=0.5,
             what="the misspelled words to be marked")
    _keep_screenshot(shot, "spelling.png")


def _pixel(x, y, shot):
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    return subprocess.run(["convert", str(shot), "-format", f"%[hex:p{{{x},{y}}}]", "info:"], capture_output=True,
                          text=True, check=True).stdout.upper()


def test_a_page_that_stops_answering_brings_a_bar_whose_reload_ends_and_reloads_it(launch, hosted_server, site,
                                                                                    tmp_path):
    hosted_server.redirect = site + "/hang.html"
    launch()
    shot = tmp_path / "hung.png"
    wait_for(lambda: _pixel(5, 5, shot).startswith("5A3F7A"), what="the page on the screen")
    SEEN.clear()
    _key("h")
    # The next key waits for the busy page; WebKit notices after about 3 s.
    _key("x")
    wait_for(lambda: not _pixel(5, 5, shot).startswith("5A3F7A"), timeout=30, what="the bar above the page")
    _keep_screenshot(shot, "hung.png")
    _key("alt+r")
    wait_for(lambda: SEEN.count("/hang.html") == 1, what="the page asked for again")
    wait_for(lambda: _pixel(5, 5, shot).startswith("5A3F7A"), what="the page without the bar")
