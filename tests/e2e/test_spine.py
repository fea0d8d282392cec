"""The shell's spine: first page, hand-over to the hosted application, the
window, new-window refusal, automation switch, and how the process ends."""
import os
import subprocess
import tempfile
import time

import pytest

from conftest import (HOSTED_URL, kill_shells_of, SHELL, TITLE, screen_size, shell_windows, start_driver,
                      wait_for, window_geometry, wait_for_hosted)


def test_the_start_page_hands_over_to_the_hosted_page_without_a_way_back(driver, home, hosted_server):
    wait_for_hosted(driver)
    # The hosted address was reached through the start page's redirect.
    assert hosted_server.seen[0] == "/"
    # The profile lives in the data folder named after the identifier.
    assert (home / ".local/share/com.kestrune.brindlewax").is_dir()
    assert driver.title == "Hosted"
    # location.replace leaves no history entry for the local page.
    assert driver.execute_script("return history.length") == 1
    driver.back()
    assert driver.current_url == HOSTED_URL


def test_every_local_path_serves_the_start_page(driver):
    wait_for_hosted(driver)
    driver.get("bridge://localhost/probe.html")
    pages = driver.execute_async_script("""
        const done = arguments[arguments.length - 1];
        Promise.all(['/anything', '/index.html', '/'].map(p => fetch(p).then(r => r.text())))
          .then(done, e => done(String(e)));
    """)
    assert pages[0] == pages[1] == pages[2]
    assert "<title>Brindlewax</title>" in pages[0]
    assert f'var hosted = "{HOSTED_URL.rstrip("/")}";' in pages[0]
    assert "window.location.replace(" in pages[0]


def test_the_window_opens_full_screen_and_leaves_it_at_1200_by_770(driver):
    wid = wait_for(shell_windows, what="the shell's window")[0]
    wait_for(lambda: window_geometry(wid) == screen_size(), what="full screen")
    subprocess.run(["wmctrl", "-r", TITLE, "-b", "remove,fullscreen"], check=True)
    wait_for(lambda: window_geometry(wid) == (1200, 770), what="the normal size")
    # The document's title is not copied to the window.
    wait_for_hosted(driver)
    assert shell_windows() == [wid]


def test_new_window_requests_open_nothing(driver):
    wait_for_hosted(driver)
    driver.find_element("id", "blank-link").click()
    driver.find_element("id", "open-button").click()
    assert driver.execute_script("return window.__opened === null")
    assert len(driver.window_handles) == 1
    assert driver.current_url == HOSTED_URL
    assert len(shell_windows()) == 1


def test_closing_the_window_ends_the_process_with_status_0(launch):
    p = launch()
    wait_for(shell_windows, what="the shell's window")
    subprocess.run(["wmctrl", "-c", TITLE], check=True)
    code, _, _ = p.wait(timeout=30)
    assert code == 0


def test_a_context_that_fails_to_build_ends_with_101_before_any_window(launch):
    probe = SHELL.parent / "tests" / "context_failure_probe"
    p = launch([str(probe)])
    code, _, err = p.wait(timeout=30)
    assert code == 101
    assert err.strip().splitlines() == [
        "failed to create the compiled-in context: a test context that cannot be built"]
    assert shell_windows() == []


@pytest.mark.parametrize("value", [None, "TRUE", "1", "true "])
def test_automation_is_off_unless_the_switch_is_exactly_true(home, hosted, monkeypatch, value):
    if value is None:
        monkeypatch.delenv("BRIDGE_WEBVIEW_AUTOMATION", raising=False)
    else:
        monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", value)
    from selenium.common.exceptions import WebDriverException
    try:
        with pytest.raises(WebDriverException):
            d = start_driver()
            d.quit()
    finally:
        kill_shells_of(home)
        wait_for(lambda: not shell_windows(), timeout=15, what="the shell to end")


def test_a_screenshot_shows_the_hosted_page_filling_the_screen(driver, tmp_path):
    wait_for_hosted(driver)
    wid = wait_for(shell_windows, what="the shell's window")[0]
    wait_for(lambda: window_geometry(wid) == screen_size(), what="full screen")
    shot = tmp_path / "screen.png"
    w, h = screen_size()
    points = [(5, 5), (w - 5, 5), (w // 2, h // 2), (5, h - 5), (w - 5, h - 5)]

    def all_hosted_colour():
        subprocess.run(["import", "-window", "root", str(shot)], check=True)
        fmt = " ".join(f"%[hex:p{{{x},{y}}}]" for x, y in points)
        out = subprocess.run(["convert", str(shot), "-format", fmt, "info:"], capture_output=True,
                             text=True, check=True).stdout.split()
        return all(c.upper().startswith("2A6F4E") for c in out)

    wait_for(all_hosted_colour, what="the hosted page's colour on the whole screen")
