"""The offline page while the hosted server is down: Retry shows that it is
trying and then the outcome, without lengthening the automatic schedule, and
the pages of one outage replace each other in the history."""
import os
import signal
import subprocess

import pytest

from conftest import HOSTED_URL, SHELL, Process, start_driver, wait_for, wait_for_hosted, web_processes
from test_product import _corner_colours


def on_screen(shot, colour):
    return all(c.upper().startswith(colour) for c in _corner_colours(shot))


@pytest.fixture
def shell(home, hosted, monkeypatch):
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    d = start_driver()
    yield d
    d.quit()


def offline_page(driver):
    """The shown offline page's countdown start and texts, or None; each page
    is marked, so a mark tells that no new page came since."""
    return driver.execute_script("""
        const reason = document.getElementById('reason');
        if (!reason || window.seen) return null;
        window.seen = true;
        const text = (id) => document.getElementById(id).textContent;
        return {seconds: Number(document.body.dataset.seconds), advice: text('advice'), outcome: text('outcome')};
    """)


def test_retry_shows_it_is_trying_then_the_outcome_and_keeps_the_automatic_schedule(shell, hosted_server):
    hosted_server.stop()
    first = wait_for(lambda: offline_page(shell), what="the offline page")
    assert first == {"seconds": 2, "outcome": "",
                     "advice": "Check your network connection. The application opens by itself as soon as it can "
                               "be reached."}
    assert wait_for(lambda: offline_page(shell), what="the first automatic attempt's page")["seconds"] == 4
    # The user's Retry: the button waits and the line says it is trying, until
    # the attempt's page replaces this one.
    state = shell.execute_script("""
        const button = document.getElementById('retry');
        button.click();
        return [button.disabled, document.getElementById('next').textContent];""")
    assert state == [True, "Trying to connect\u2026"]
    manual = wait_for(lambda: offline_page(shell), what="the outcome of the retry")
    assert manual["outcome"] == "Tried again just now: still no connection."
    assert manual["seconds"] <= 4
    # The automatic attempt comes when it was due and the next wait doubles once
    # (4 s to 8 s), as if the user had not retried.
    automatic = wait_for(lambda: offline_page(shell), timeout=15, what="the next automatic attempt's page")
    assert automatic["seconds"] == 8 and automatic["outcome"] == ""


def test_back_after_two_offline_pages_goes_to_the_page_before_them(shell, hosted_server):
    wait_for_hosted(shell)
    hosted_server.stop()
    shell.execute_script("location.href = '/other.html'")
    assert wait_for(lambda: offline_page(shell), what="the offline page")["seconds"] == 2
    assert wait_for(lambda: offline_page(shell), what="the automatic attempt's page")["seconds"] == 4
    # A deep link while the page waits: the offline page for its address takes
    # the place of the one before.
    deep = f"{HOSTED_URL}deep.html?from=offline"
    code, _, err = Process([str(SHELL), deep]).wait(timeout=30)
    assert code == 0, err
    wait_for(lambda: shell.current_url == deep and offline_page(shell), what="the offline page of the deep link")
    assert shell.execute_script("return history.length") == 2
    shell.back()
    wait_for(lambda: shell.current_url == HOSTED_URL, what="the page before the outage")


def test_the_crash_page_takes_the_place_of_the_crashed_page_in_the_history(launch, home, hosted_server, tmp_path):
    # Without a web driver, which loses a page whose web process was killed.
    hosted_server.redirect = f"{HOSTED_URL}history.html"
    launch()
    seen = lambda: [p.removeprefix("/beacon-seen?") for p in list(hosted_server.seen)  # noqa: E731
                    if p.startswith("/beacon-seen?at=")]
    wait_for(lambda: len(seen()) == 2, what="the two pages")
    assert seen() == ["at=first&history=1", "at=second&history=2"]
    for pid in wait_for(lambda: web_processes(home), what="the web process"):
        os.kill(pid, signal.SIGKILL)
    wait_for(lambda: on_screen(tmp_path / "crash.png", "08080C"), what="the crash page on the screen")
    subprocess.run(["xdotool", "key", "--clearmodifiers", "F5"], check=True)
    # The page again, at its own entry; Back goes to the page before it.
    wait_for(lambda: seen()[2:] == ["at=second&history=2"], what="the page again")
    subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+Left"], check=True)
    wait_for(lambda: seen()[3:4] == ["at=first&history=2"], what="the first page after Back")
