"""The web platform the hosted page gets in the real window, inside the web
view's sandbox: capture through the permission prompts (WebKit's stand-in
devices), the storage manager, calls where the engine has WebRTC, and the probe
page that lists every feature."""
import json
import subprocess
from urllib.parse import unquote

import pytest

from conftest import HOSTED_URL, shell_windows, wait_for, wait_for_hosted
from test_notification import session_bus  # noqa: F401 (fixture)
from test_browser import _answer_prompt, _prompts

PERMISSIONS = ".local/share/com.kestrune.brindlewax/permissions.json"


def _open(driver, page):
    wait_for_hosted(driver)
    driver.get(HOSTED_URL + page)
    wait_for(lambda: driver.execute_script("return document.readyState") == "complete", what=page)


def _outcomes(hosted_server, count):
    """The outcomes that the capture page reported, once there are `count`."""
    def reported():
        got = [unquote(p).split("/", 3)[2:] for p in hosted_server.seen if p.startswith("/outcome/")]
        return got if len(got) >= count else None
    return wait_for(reported, timeout=30, what=f"{count} capture outcomes")


def _click_page():
    wid = wait_for(shell_windows, what="the shell's window")[0]
    subprocess.run(["xdotool", "mousemove", "--window", wid, "200", "200", "click", "1"], check=True)


def test_capture_asks_through_the_prompt_and_the_answer_is_remembered(launch, hosted_server, home):
    # Without a web driver: a driven web view grants capture without asking.
    origin = HOSTED_URL.rstrip("/")
    hosted_server.redirect = "/capture.html?steps=both,screen"
    first = launch()
    _answer_prompt("alt+a")
    _outcomes(hosted_server, 1)
    _click_page()
    _answer_prompt("alt+d")
    assert _outcomes(hosted_server, 2) == [["both", "audio live, video live"], ["screen", "NotAllowedError"]]
    saved = json.loads((home / PERMISSIONS).read_text())
    assert saved == {origin: {"camera": "allow", "microphone": "allow", "screen": "deny"}}
    first.kill()
    wait_for(lambda: not shell_windows(), what="the first shell to end")

    # Remembered: the next run asks nothing again.
    hosted_server.seen.clear()
    hosted_server.redirect = "/capture.html?steps=camera,screen"
    launch()
    _outcomes(hosted_server, 1)
    _click_page()
    assert _outcomes(hosted_server, 2) == [["camera", "video live"], ["screen", "NotAllowedError"]]
    assert _prompts() == []


def _storage(driver, script):
    return driver.execute_async_script("const done = arguments[0];" + script)


def test_the_storage_manager_reports_growing_usage_and_keeps_the_hosted_data(driver):
    _open(driver, "index.html")
    before = _storage(driver, "navigator.storage.estimate().then(e => done(e), e => done(String(e)))")
    assert before["quota"] > 0 and before["usage"] >= 0
    # Half a megabyte in IndexedDB, then the estimate again.
    after = _storage(driver, """
        const open = indexedDB.open('probe', 1);
        open.onupgradeneeded = () => open.result.createObjectStore('blobs');
        open.onsuccess = () => {
          const tx = open.result.transaction('blobs', 'readwrite');
          tx.objectStore('blobs').put(new Uint8Array(512 * 1024).fill(7), 'one');
          tx.oncomplete = () => navigator.storage.estimate().then(done, e => done(String(e)));
        };
    """)
    assert after["usage"] >= before["usage"] + 512 * 1024, (before, after)
    assert after["quota"] == before["quota"]
    persisted = _storage(driver, """
        navigator.storage.persist().then(p => navigator.storage.persisted().then(q => done([p, q])),
                                         e => done(String(e)));
    """)
    # The hosted application's data is kept like an installed application's.
    assert persisted == [True, True]
    # Another origin gets the engine's own answer.
    driver.get(HOSTED_URL.replace("127.0.0.1", "localhost") + "index.html")
    wait_for(lambda: driver.execute_script("return document.readyState") == "complete", what="the other origin")
    assert _storage(driver, "navigator.storage.persist().then(done, e => done(String(e)))") is False


def test_the_probe_page_lists_what_the_hosted_page_gets(driver, record_property):
    _open(driver, "probe.html")
    wait_for(lambda: driver.title == "Probe done", timeout=30, what="the probe")
    rows = dict(driver.execute_script("return window.probe()"))
    record_property("probe", rows)
    assert rows["navigator.storage"] == "yes"
    assert rows["storage.estimate"].startswith("usage ")
    for feature in ("getUserMedia", "getDisplayMedia", "enumerateDevices", "MediaSource", "MediaSession"):
        assert rows[feature] == "yes", feature
    # What the engine was built with: WebRTC and encrypted media are compiled
    # out of Debian 12's WebKitGTK, whatever the settings say (see docs/using.md).
    if rows["RTCPeerConnection"] == "yes":
        assert rows["RTCDataChannel"] == "yes"
    if rows["requestMediaKeySystemAccess"] == "yes":
        assert rows["ClearKey (mp4 avc1)"] == "yes"


LOOPBACK_CALL = """
const done = arguments[0];
const fail = e => done('error ' + e);
(async () => {
  const a = new RTCPeerConnection(), b = new RTCPeerConnection();
  a.onicecandidate = e => e.candidate && b.addIceCandidate(e.candidate);
  b.onicecandidate = e => e.candidate && a.addIceCandidate(e.candidate);
  const canvas = document.createElement('canvas');
  canvas.width = 160; canvas.height = 120;
  const g = canvas.getContext('2d');
  let n = 0;
  setInterval(() => { g.fillStyle = `hsl(${(n += 10) % 360} 80% 50%)`; g.fillRect(0, 0, 160, 120); }, 30);
  const track = canvas.captureStream(30).getVideoTracks()[0];
  a.addTrack(track);
  const channel = a.createDataChannel('chat');
  const message = new Promise(r => { b.ondatachannel = e => { e.channel.onmessage = m => r(m.data); }; });
  const video = new Promise(r => { b.ontrack = e => r(e.track); });
  channel.onopen = () => channel.send('hello over the call');
  await a.setLocalDescription(await a.createOffer());
  await b.setRemoteDescription(a.localDescription);
  await b.setLocalDescription(await b.createAnswer());
  await a.setRemoteDescription(b.localDescription);
  const [text, remote] = await Promise.all([message, video]);
  const element = document.createElement('video');
  element.muted = true;
  element.srcObject = new MediaStream([remote]);
  document.body.append(element);
  await element.play();
  const frames = await new Promise(r => {
    let seen = 0;
    const count = () => { if (++seen === 5) r(seen); else element.requestVideoFrameCallback(count); };
    element.requestVideoFrameCallback(count);
  });
  let decoded = 0;
  (await b.getStats()).forEach(s => { if (s.type === 'inbound-rtp' && s.kind === 'video') decoded = s.framesDecoded; });
  done([text, frames, decoded > 0]);
})().catch(fail);
"""


def test_a_loopback_call_carries_a_message_and_decoded_video(driver):
    _open(driver, "index.html")
    if driver.execute_script("return typeof RTCPeerConnection") != "function":
        pytest.skip("this WebKitGTK is built without WebRTC (Debian 12's is)")
    assert driver.execute_async_script(LOOPBACK_CALL) == ["hello over the call", 5, True]


def _bus_call(bus, dest, method, *args):
    return subprocess.run(["gdbus", "call", "--address", bus, "--dest", dest, "--object-path",
                           "/org/mpris/MediaPlayer2", "--method", method, *args],
                          capture_output=True, text=True, check=True).stdout


def _media_players(bus):
    names = subprocess.run(["gdbus", "call", "--address", bus, "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                           capture_output=True, text=True, check=True).stdout
    return [n for n in names.split("'") if n.startswith("org.mpris.MediaPlayer2.")]


@pytest.fixture
def runtime_dir(home, monkeypatch):
    """A runtime folder, as every desktop session has: the sandbox hands the
    web process the session bus through a proxy whose socket lives there."""
    runtime = home / "run"
    runtime.mkdir(mode=0o700)
    monkeypatch.setenv("XDG_RUNTIME_DIR", str(runtime))
    return runtime


def test_the_pages_media_session_reaches_the_desktops_media_controls(session_bus, runtime_dir, driver):
    _open(driver, "media-session.html")
    wid = wait_for(shell_windows, what="the window")[0]
    subprocess.run(["xdotool", "mousemove", "--window", wid, "300", "300", "click", "1"], check=True)
    assert driver.execute_async_script("window.started.then(arguments[0])") == "playing"
    player = wait_for(lambda: _media_players(session_bus), what="the page's media player on the bus")[0]
    assert player.startswith("org.mpris.MediaPlayer2.com.kestrune.brindlewax.")
    props = lambda: _bus_call(session_bus, player, "org.freedesktop.DBus.Properties.GetAll",  # noqa: E731
                              "org.mpris.MediaPlayer2.Player")
    status = props()
    assert "'xesam:title': <'Probe tune'>" in status and "'xesam:artist': <['Brindlewax tests']>" in status
    assert "'PlaybackStatus': <'Playing'>" in status
    assert "'Identity': <'Brindlewax'>" in _bus_call(session_bus, player, "org.freedesktop.DBus.Properties.GetAll",
                                                      "org.mpris.MediaPlayer2")
    # The desktop's pause key reaches the page's own handler.
    _bus_call(session_bus, player, "org.mpris.MediaPlayer2.Player.Pause")
    wait_for(lambda: driver.execute_script("return window.paused === true"), what="the page's pause handler")
    wait_for(lambda: "'PlaybackStatus': <'Paused'>" in props(), what="the player paused on the bus")
