"""The shell's own texts in its user's language, in the real window: German and
Arabic (right to left) on the offline and crash pages, a permission prompt, the
download notice, the find bar, the context menu item, --help and a start-up
failure line; gettext's fall-through for a list of languages. The expected
texts are read from the translations themselves (po/), so a test names a text
by its English original and checks that none of the English is shown."""
import importlib.machinery
import importlib.util
import json
import os
import shutil
import signal
import subprocess
from pathlib import Path

import pytest

from conftest import (HOSTED_PORT, HOSTED_URL, SHELL, kill_shells_of, shell_windows, shells_of, start_driver,
                      wait_for, web_processes)
from test_accessibility import a11y_bus  # noqa: F401 (fixture)
from test_notification import daemon_log, notify_calls, session_bus  # noqa: F401 (fixtures)

ROOT = Path(__file__).resolve().parents[2]
TEXTS = Path(__file__).parent / "tools" / "atspi_texts.py"
ENVIRONMENTS = {
    "de": {"LANG": "de_DE.UTF-8", "LANGUAGE": "de"},
    "ar": {"LANG": "ar_EG.UTF-8", "LANGUAGE": "ar"},
}


def _catalogue(lang):
    """{(context, English): translations} of po/LANG.po, read by po/check's reader."""
    loader = importlib.machinery.SourceFileLoader("po_check", str(ROOT / "po" / "check"))
    spec = importlib.util.spec_from_loader("po_check", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return {(e["ctxt"], e["id"]): [e["strs"][i] for i in sorted(e["strs"])]
            for e in module.read_po(str(ROOT / "po" / f"{lang}.po"))}


class Texts:
    """The texts of one language: `tr(English)` as the shell shows it; English
    itself for a language without a catalogue."""

    def __init__(self, lang):
        self.lang = lang
        self.table = _catalogue(lang) if lang else {}

    def tr(self, text, *fields, context=None, form=0):
        found = self.table.get((context, text))
        return (found[form] if found else text).format(*fields)


def _isolated(text):
    return f"\u2068{text}\u2069"


def _environment(monkeypatch, lang_env):
    for name in ("LC_ALL", "LC_MESSAGES", "LANGUAGE", "LANG"):
        monkeypatch.delenv(name, raising=False)
    for name, value in lang_env.items():
        monkeypatch.setenv(name, value)


def _keep_screenshot(shot, name):
    if os.environ.get("BRINDLEWAX_SCREENSHOTS"):
        shutil.copy(shot, os.path.join(os.environ["BRINDLEWAX_SCREENSHOTS"], name))


def _signature(shot):
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    return subprocess.run(["convert", str(shot), "-format", "%#", "info:"], capture_output=True, text=True,
                          check=True).stdout


def _corner(shot):
    from conftest import screen_size
    w, h = screen_size()
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    return subprocess.run(["convert", str(shot), "-format", f"%[hex:p{{{w - 5},{h - 5}}}]", "info:"],
                          capture_output=True, text=True, check=True).stdout.upper()


def _screenshot(tmp_path, name, before=None, colour=None):
    """Keeps a screenshot once the screen differs from the signature `before`
    (what was drawn before the surface opened) or once its bottom corner has
    `colour`: the accessibility bus knows a surface before it is drawn."""
    shot = tmp_path / name
    if colour:
        wait_for(lambda: _corner(shot).startswith(colour), what=f"{name} on the screen")
    if before:
        wait_for(lambda: _signature(shot) != before, what=f"{name} on the screen")
    _keep_screenshot(shot, name)
    return shot


def _key(*keys):
    subprocess.run(["xdotool", "key", "--clearmodifiers", *keys], check=True)


def _texts_of(pid):
    """Every text the accessibility bus shows for the process: widget names and
    the web page's text."""
    out = subprocess.run(["/usr/bin/python3", str(TEXTS), str(pid)], capture_output=True, text=True, timeout=60)
    return [t["text"] for t in json.loads(out.stdout)] if out.returncode == 0 else []


def _shown(pid, text):
    return any(text in t for t in _texts_of(pid))


# --help and a start-up failure, with gettext's reading of the language list:
# the first language of LANGUAGE that has a catalogue; English when none has;
# LANG alone without LANGUAGE; and English in the C locale, where gettext
# passes LANGUAGE over.
@pytest.mark.parametrize("lang_env, lang", [
    (ENVIRONMENTS["de"], "de"),
    (ENVIRONMENTS["ar"], "ar"),
    ({"LANG": "de_DE.UTF-8", "LANGUAGE": "xx:fr"}, "fr"),
    ({"LANG": "de_DE.UTF-8", "LANGUAGE": "xx"}, None),
    ({"LANG": "fr_FR.UTF-8"}, "fr"),
    ({"LANG": "C", "LANGUAGE": "de"}, None),
], ids=["de", "ar", "xx-then-fr", "unknown", "lang-alone", "c-locale"])
def test_help_and_a_start_up_failure_line_are_in_the_first_language_that_has_a_catalogue(home, monkeypatch,
                                                                                         lang_env, lang):
    _environment(monkeypatch, lang_env)
    t = Texts(lang)
    help_text = subprocess.run([str(SHELL), "--help"], capture_output=True, text=True, check=True).stdout
    english = Texts(None)
    usage = next(text for (_, text) in _catalogue("de") if text.startswith("Usage: "))
    fields = ("brindlewax", "", "brindlewax", HOSTED_URL.rstrip("/"))
    assert help_text.splitlines()[:3] == t.tr(usage, *fields).splitlines()[:3]
    if lang:
        assert "Usage:" not in help_text and "Options:" not in help_text
    # The version line is the same in every language.
    version = subprocess.run([str(SHELL), "--version"], capture_output=True, text=True, check=True).stdout
    assert version.startswith("brindlewax ")

    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    failed = subprocess.run([str(SHELL)], env=env, capture_output=True, text=True, timeout=30)
    assert failed.returncode == 101
    cause = t.tr("cannot open a display: neither DISPLAY nor WAYLAND_DISPLAY is set")
    assert failed.stderr.splitlines() == [t.tr("error while running the application: {}", cause)]
    if lang:
        assert english.tr("error while running the application: {}", "") not in failed.stderr


@pytest.fixture(params=["de", "ar"])
def language(request, monkeypatch):
    _environment(monkeypatch, ENVIRONMENTS[request.param])
    return Texts(request.param)


def _page(driver):
    return driver.execute_script("""
        const e = id => document.getElementById(id);
        if (!e('reason')) return null;
        return {lang: document.documentElement.lang, dir: document.documentElement.dir,
                direction: getComputedStyle(document.body).direction,
                reason: e('reason').textContent, retry: e('retry') && e('retry').textContent,
                next: e('next') && e('next').textContent,
                counts: document.body.dataset.counts && JSON.parse(document.body.dataset.counts)};
    """)


def _prompts(title):
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"], capture_output=True,
                         text=True)
    return out.stdout.split()


def test_the_window_speaks_the_users_language(language, a11y_bus, daemon_log, home, hosted, hosted_server,
                                              monkeypatch, tmp_path):
    """One session in the language: the offline page while the hosted server is
    down, then on the hosted page the context menu's item, the find bar, a
    permission prompt and a download's notice."""
    t, lang = language, language.lang
    rtl = lang == "ar"
    hosted_server.stop()
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    d = start_driver()
    try:
        page = wait_for(lambda: _page(d), what="the offline page")
        assert (page["lang"], page["dir"], page["direction"]) == (lang, "rtl" if rtl else "ltr",
                                                                   "rtl" if rtl else "ltr")
        assert page["reason"] == t.tr("{} refused the connection.", _isolated(f"127.0.0.1:{HOSTED_PORT}"))
        assert page["retry"] == t.tr("Retry")
        # The count down, a text per second in the language's plural forms.
        assert page["counts"][0] == t.tr("Trying again…")
        assert page["counts"][2] == t.tr("Trying again in {} second", 2, form=2 if rtl else 1)
        assert page["next"] in page["counts"]
        _screenshot(tmp_path, f"offline-{lang}.png", colour="08080C")

        hosted_server.start()
        wait_for(lambda: d.title == "Hosted", timeout=30, what="the hosted page after the server is back")
        pid = wait_for(lambda: shells_of(home), what="the shell")[0]
        wid = wait_for(shell_windows, what="the window")[0]
        drawn = tmp_path / "drawn.png"
        wait_for(lambda: _corner(drawn).startswith("2A6F4E"), what="the hosted page on the screen")
        plain = _signature(drawn)

        # The shell's own item among WebKit's, which GTK and WebKit translate.
        subprocess.run(["xdotool", "mousemove", "--window", wid, "20", "8", "click", "3"], check=True)
        wait_for(lambda: _shown(pid, t.tr("Open Link", context="context menu")), what="the context menu")
        _screenshot(tmp_path, f"context-menu-{lang}.png", before=plain)
        assert not _shown(pid, "Open Link")
        _key("Escape")

        # The find bar: its count of matches (the hosted page has a link "other").
        _key("ctrl+f")
        subprocess.run(["xdotool", "type", "--delay", "50", "zzz-nowhere"], check=True)
        wait_for(lambda: _shown(pid, t.tr("No matches")), what="the find bar's count")
        _screenshot(tmp_path, f"find-bar-{lang}.png", before=plain)
        assert not _shown(pid, "No matches")
        _key("Escape")

        # A permission prompt: its title, question and buttons.
        d.execute_script("navigator.geolocation.getCurrentPosition(() => {}, () => {}, {timeout: 60000})")
        title = t.tr("Permission request")
        prompt = wait_for(lambda: _prompts(title), what="the permission prompt")[0]
        question = t.tr("{} wants to know your location.", _isolated(HOSTED_URL.rstrip("/")))
        wait_for(lambda: _shown(pid, question), what="the prompt's question")
        texts = _texts_of(pid)
        for button in ("_Deny", "_Allow"):
            assert t.tr(button).replace("_", "") in texts
        assert not any("wants to" in x or x in ("Deny", "Allow") for x in texts)
        _screenshot(tmp_path, f"prompt-{lang}.png", before=plain)
        subprocess.run(["xdotool", "windowactivate", "--sync", prompt], check=True)
        _key("Escape")
        wait_for(lambda: not _prompts(title), what="the prompt to close")

        # A download's notice: title and actions.
        downloads = home / "Downloads"
        downloads.mkdir(exist_ok=True)
        d.execute_script("""
            const a = document.createElement('a');
            a.href = 'data:text/plain;base64,ZGF0YQ=='; a.download = 'notes.txt';
            document.body.append(a); a.click();
        """)
        calls = wait_for(lambda: notify_calls(daemon_log), what="the download's notice")
        title = t.tr("{} downloaded", _isolated("notes.txt"))
        assert f'"{title}" "{downloads}" ["open", "{t.tr("Open", context="download")}", ' \
               f'"show", "{t.tr("Show in folder")}"]' in calls[0]
    finally:
        d.quit()
        kill_shells_of(home)
        wait_for(lambda: not shell_windows(), timeout=15, what="the shell to end")


def test_the_crash_page_speaks_the_users_language(language, a11y_bus, launch, hosted_server, home, tmp_path):
    # Without a web driver: WebKit's automation session loses a page whose web
    # process was killed.
    t, lang = language, language.lang
    shell = launch()
    wait_for(lambda: "/" in hosted_server.seen, what="the hosted page")
    wait_for(lambda: _texts_of(shell.proc.pid), what="the shell on the accessibility bus")
    for pid in wait_for(lambda: web_processes(home), what="the web process"):
        os.kill(pid, signal.SIGKILL)
    reason = t.tr("The page stopped unexpectedly.")
    wait_for(lambda: _shown(shell.proc.pid, reason), timeout=30, what="the crash page")
    texts = _texts_of(shell.proc.pid)
    assert t.tr("Reload") in texts and t.tr("or press F5") in texts
    assert not {"Reload", "or press F5", "The page stopped unexpectedly."} & set(texts)
    _screenshot(tmp_path, f"crashed-{lang}.png", colour="08080C")
