"""Media in the real window: a one-second clip of each codec the package
promises (H.264, AAC, VP9, Opus, AV1), made at test time with ffmpeg, plays
with its time advancing and its frames or samples decoded; a clip that cannot
be played gets the web's own answer (an error, an empty canPlayType), never a
hang."""
import functools
import http.server
import subprocess
import threading

import pytest

from conftest import wait_for, wait_for_hosted

SOURCE = ["-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1"]
TONE = ["-f", "lavfi", "-i", "sine=frequency=440:duration=1"]
CLIPS = {
    # file: ffmpeg arguments
    "h264.mp4": SOURCE + ["-c:v", "libx264", "-profile:v", "baseline", "-pix_fmt", "yuv420p"],
    "aac.m4a": TONE + ["-c:a", "aac"],
    "vp9.webm": SOURCE + ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8"],
    "opus.webm": TONE + ["-c:a", "libopus"],
    "av1.mp4": SOURCE + ["-c:v", "libaom-av1", "-usage", "realtime", "-cpu-used", "8", "-pix_fmt", "yuv420p"],
}


@pytest.fixture(scope="module")
def clips(tmp_path_factory):
    """The clips, made once for the module, served from a loopback site."""
    folder = tmp_path_factory.mktemp("clips")
    for name, args in CLIPS.items():
        subprocess.run(["ffmpeg", "-v", "error", "-y", *args, "-movflags", "+faststart", str(folder / name)],
                       check=True)
    # Bytes that are no media at all, served as a video.
    (folder / "broken.mp4").write_bytes(b"\x00\x00\x00\x18ftypisom" + bytes(range(256)) * 8)
    (folder / "index.html").write_text("<!DOCTYPE html><title>Media</title><body></body>")
    handler = functools.partial(http.server.SimpleHTTPRequestHandler, directory=str(folder))
    handler.log_message = lambda *args: None
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.1:{server.server_address[1]}/"
    server.shutdown()
    server.server_close()


PLAY = """
const [src, kind, done] = arguments;
const media = document.createElement(kind);
media.muted = true;
media.src = src;
document.body.append(media);
media.addEventListener('error', () => done(['error', media.error.code]));
media.play().catch(() => {});
const started = performance.now();
(function check() {
  // Frames that reached the screen; for sound, time only advances while the
  // samples are decoded and played.
  const decoded = kind === 'video' ? media.getVideoPlaybackQuality().totalVideoFrames : 1;
  if (media.error) return;
  if (media.currentTime > 0.3 && decoded > 0) done(['played']);
  else if (performance.now() - started > 15000) done(['stuck', media.currentTime, media.readyState, decoded]);
  else setTimeout(check, 50);
})();
"""


def test_each_promised_codec_plays_in_the_window(clips, driver):
    wait_for_hosted(driver)
    driver.get(clips)
    wait_for(lambda: driver.execute_script("return document.readyState") == "complete", what="the site")
    for name, kind in (("h264.mp4", "video"), ("aac.m4a", "audio"), ("vp9.webm", "video"),
                       ("opus.webm", "audio"), ("av1.mp4", "video")):
        assert driver.execute_async_script(PLAY, clips + name, kind) == ["played"], name


def test_what_cannot_be_played_gets_the_webs_own_answer(clips, driver):
    wait_for_hosted(driver)
    driver.get(clips)
    wait_for(lambda: driver.execute_script("return document.readyState") == "complete", what="the site")
    # MEDIA_ERR_SRC_NOT_SUPPORTED, at once rather than a stall.
    assert driver.execute_async_script(PLAY, clips + "broken.mp4", "video") == ["error", 4]
    assert driver.execute_script("""
        const v = document.createElement('video');
        return ['video/webm; codecs="vp10"', 'video/x-unknown', 'audio/mp4; codecs="nonsense"'].map(t => v.canPlayType(t));
    """) == ["", "", ""]
