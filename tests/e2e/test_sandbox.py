"""The hosted page's web process runs in WebKit's sandbox: what it can and cannot
reach, and what a user still does through it (files sent and dropped, storage
kept across a restart)."""
import http.server
import os
import subprocess
import threading

import pytest

from conftest import (invoke, open_local, shell_windows, start_driver, wait_for, wait_for_hosted,
                      web_processes)

PROFILE = ".local/share/com.kestrune.brindlewax"


def visible_profile(home):
    """What each of the shell's web processes sees of the profile folder. WebKit
    binds only its media keys folder into the sandbox, read-write."""
    seen = {}
    for pid in wait_for(lambda: web_processes(home), what="the web process"):
        inside = f"/proc/{pid}/root{home / PROFILE}"
        seen[pid] = sorted(os.listdir(inside)) if os.path.isdir(inside) else []
    return seen


def test_the_web_process_sees_neither_the_home_nor_the_stores(launch, home, hosted_server):
    secret = home / ".ssh" / "id_ed25519"
    secret.parent.mkdir()
    secret.write_text("not for web pages\n")
    profile = home / PROFILE
    profile.mkdir(parents=True)
    store = profile / "settings.json"
    store.write_text('{"theme": "dark"}\n')
    choices = profile / "permissions.json"
    choices.write_text("{}\n")

    shell = launch()
    wait_for(lambda: "/" in hosted_server.seen, what="the hosted page to be asked for")
    pids = wait_for(lambda: web_processes(home), what="the web process")
    cookies = profile / "cookies.sqlite"
    wait_for(cookies.exists, what="the web view's cookie database")
    for pid in pids:
        root = f"/proc/{pid}/root"
        # A mount namespace of its own, in which the system's libraries are there
        # (this is its real view) but the user's files are not.
        assert os.readlink(f"/proc/{pid}/ns/mnt") != os.readlink(f"/proc/{shell.proc.pid}/ns/mnt")
        assert os.path.isdir(root + "/usr/lib")
        for hidden in (secret, secret.parent, store, choices, cookies):
            assert hidden.exists() and not os.path.lexists(root + str(hidden)), hidden
    assert all(names in ([], ["mediakeys"]) for names in visible_profile(home).values())


# ---- storage kept across a restart ------------------------------------------------

KEEP = """
const done = arguments[0];
localStorage.setItem('kept', 'local value');
document.cookie = 'kept=cookie%20value; max-age=86400; path=/';
const open = indexedDB.open('kept-db', 1);
open.onupgradeneeded = () => open.result.createObjectStore('things');
open.onsuccess = () => {
  const tx = open.result.transaction('things', 'readwrite');
  tx.objectStore('things').put({n: 42}, 'answer');
  tx.oncomplete = () => { open.result.close(); done('kept'); };
  tx.onerror = () => done(String(tx.error));
};
open.onerror = () => done(String(open.error));
"""

READ = """
const done = arguments[0];
const local = localStorage.getItem('kept');
const cookie = document.cookie;
const open = indexedDB.open('kept-db', 1);
open.onupgradeneeded = () => open.result.createObjectStore('things');
open.onsuccess = () => {
  const get = open.result.transaction('things').objectStore('things').get('answer');
  get.onsuccess = () => done([local, cookie, get.result ?? null]);
  get.onerror = () => done([local, cookie, String(get.error)]);
};
open.onerror = () => done([local, cookie, String(open.error)]);
"""


def test_local_storage_indexeddb_and_cookies_survive_a_restart(driver, home):
    wait_for_hosted(driver)
    assert driver.execute_async_script(KEEP) == "kept"
    driver.quit()
    wait_for(lambda: not web_processes(home) and not shell_windows(), what="the first shell to end")

    again = start_driver()
    try:
        wait_for_hosted(again)
        assert again.execute_async_script(READ) == ["local value", "kept=cookie%20value", {"n": 42}]
        # With the page's storage on disk, the web process still sees none of it.
        assert sorted(os.listdir(home / PROFILE)) != ["mediakeys"]
        assert all(names in ([], ["mediakeys"]) for names in visible_profile(home).values())
    finally:
        again.quit()


# ---- a file sent from the page -------------------------------------------------------

UPLOAD_PAGE = b"""<!DOCTYPE html><html><head><meta charset="UTF-8"><title>Upload</title></head><body>
<input id="file" type="file" style="position: fixed; left: 0; top: 0; width: 400px; height: 100px">
<script>
window.sent = null;
document.getElementById('file').addEventListener('change', e => {
  const body = new FormData();
  body.append('upload', e.target.files[0]);
  fetch('/upload', {method: 'POST', body}).then(r => r.text()).then(t => { window.sent = t; },
                                                             err => { window.sent = String(err); });
});
</script></body></html>"""


class _Uploads(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def _send(self, body):
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        self.server.pages.append(self.path)
        self._send(UPLOAD_PAGE)

    def do_POST(self):
        body = self.rfile.read(int(self.headers["Content-Length"]))
        self.server.received.append((self.headers["Content-Type"], body))
        self._send(b"received")


@pytest.fixture
def uploads():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Uploads)
    server.received = []
    server.pages = []
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield server
    server.shutdown()
    server.server_close()


def _xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True)


def _visible_windows():
    out = _xdotool("search", "--onlyvisible", "--name", ".").stdout.split()
    return {wid: _xdotool("getwindowname", wid).stdout.strip() for wid in out}


# Without a web driver: under automation WebKit hands the file field to the
# driver instead of opening the chooser.
def test_a_file_picked_in_the_chooser_is_sent_with_form_data(launch, home, hosted_server, uploads):
    content = bytes(range(256)) * 64 + b"end of the picked file"
    picked = home / "Documents" / "picked file.bin"
    picked.parent.mkdir()
    picked.write_bytes(content)
    hosted_server.redirect = f"http://127.0.0.1:{uploads.server_address[1]}/"
    launch()
    wait_for(lambda: uploads.pages, what="the upload page")
    before = set(wait_for(shell_windows, what="the window"))
    # The user clicks the field at the page's top left; the chooser opens.
    def chooser():
        _xdotool("mousemove", "--sync", "100", "50", "click", "1")
        others = {w: n for w, n in _visible_windows().items() if w not in before and n}
        return others
    found = wait_for(chooser, interval=1, what="the file chooser")
    wid, name = next(iter(found.items()))
    _xdotool("windowactivate", "--sync", wid)
    _xdotool("key", "--clearmodifiers", "ctrl+l")
    _xdotool("type", "--delay", "20", str(picked))
    # Enter opens the typed path once the chooser has taken it in.
    def picked_and_sent():
        if wid in _visible_windows():
            _xdotool("windowactivate", "--sync", wid)
            _xdotool("key", "--clearmodifiers", "Return")
        return uploads.received
    wait_for(picked_and_sent, interval=1, what="the upload")
    (content_type, body), = uploads.received
    assert content_type.startswith("multipart/form-data; boundary="), name
    assert b'filename="picked file.bin"' in body
    assert content in body


# ---- the profile's modes ------------------------------------------------------------

def _mode(path):
    return oct(os.stat(path).st_mode & 0o7777)


def test_the_profile_and_the_stores_are_the_users_alone_under_umask_022(home, hosted, monkeypatch):
    # A profile folder as an earlier version left it, with the umask's mode.
    profile = home / PROFILE
    profile.mkdir(parents=True)
    profile.chmod(0o755)
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    old = os.umask(0o022)
    try:
        driver = start_driver()
    finally:
        os.umask(old)
    try:
        open_local(driver)
        for path in ("settings.json", "sub/folder/nested.json"):
            status, rid = invoke(driver, "plugin:store|load", {"path": path})
            assert status == "ok"
            assert invoke(driver, "plugin:store|set", {"rid": rid, "key": "k", "value": 1}) == ["ok", None]
            assert invoke(driver, "plugin:store|save", {"rid": rid}) == ["ok", None]
    finally:
        driver.quit()
    cache = home / ".cache/com.kestrune.brindlewax"
    assert {str(p.relative_to(home)): _mode(p) for p in (
        profile, cache, profile / "settings.json", profile / "sub", profile / "sub/folder",
        profile / "sub/folder/nested.json")} == {
        PROFILE: "0o700", ".cache/com.kestrune.brindlewax": "0o700",
        f"{PROFILE}/settings.json": "0o600", f"{PROFILE}/sub": "0o700",
        f"{PROFILE}/sub/folder": "0o700", f"{PROFILE}/sub/folder/nested.json": "0o600"}
