"""The user's languages in the real window: a German user who reads English
too (LANGUAGE=de:en) gets both in the pages' preferred languages, in order,
and spelling checked in both at once."""
import subprocess

import pytest

from conftest import wait_for, wait_for_hosted
from test_browser import _keep_screenshot, _open_site, _red_pixels, site  # noqa: F401 (fixture)


@pytest.fixture
def german_and_english(monkeypatch):
    monkeypatch.setenv("LANG", "de_DE.UTF-8")
    monkeypatch.setenv("LANGUAGE", "de:en")
    for name in ("LC_ALL", "LC_MESSAGES"):
        monkeypatch.delenv(name, raising=False)


def test_pages_get_the_users_languages_in_order(german_and_english, driver, hosted_server):
    wait_for_hosted(driver)
    first = next(headers for path, headers in hosted_server.headers if path == "/")
    languages = [part.split(";")[0].strip() for part in first["Accept-Language"].split(",")]
    assert languages == ["de", "en"], first["Accept-Language"]
    # WebKit gives navigator.languages the first language alone, as it does in
    # every browser of its own, so that pages learn less about the user.
    assert driver.execute_script("return [navigator.language, navigator.languages]") == ["de", ["de"]]


FIELDS = """
    document.body.replaceChildren();
    return [0, 1, 2].map(i => {
      const field = document.createElement('textarea');
      field.id = 'field' + i;
      field.spellcheck = true;
      field.style = `position: fixed; left: 20px; top: ${40 + 100 * i}px; width: 700px; height: 60px;
                     font: 24px sans-serif`;
      document.body.append(field);
      const r = field.getBoundingClientRect();
      return [r.left, r.top, r.width, r.height].map(Math.round);
    });
"""


def _type_into(driver, index, text):
    driver.execute_script(f"document.getElementById('field{index}').focus()")
    subprocess.run(["xdotool", "type", "--delay", "30", text], check=True)
    wait_for(lambda: driver.execute_script(f"return document.getElementById('field{index}').value") == text,
             what=f"the text in field {index}")


def test_german_and_english_words_are_both_checked(german_and_english, driver, site, tmp_path):
    # Spelling starts once the hosted application has loaded.
    wait_for_hosted(driver)
    _open_site(driver, site)
    boxes = driver.execute_script(FIELDS)
    shot = tmp_path / "spelling.png"
    # German words that are no English ones, English words that are no German
    # ones, and words of neither, typed last: once those are marked, the others
    # have been checked too.
    _type_into(driver, 0, "Das Fenster der Zeitung ist schmutzig ")
    _type_into(driver, 1, "The window of the newspaper is dirty ")
    _type_into(driver, 2, "Thsi Fensterr is rong ")
    wait_for(lambda: _red_pixels(shot, *boxes[2]) > 20, timeout=30, interval=0.5, what="the misspelled words marked")
    _keep_screenshot(shot, "spelling-de-en.png")
    assert _red_pixels(shot, *boxes[0]) == 0
    assert _red_pixels(shot, *boxes[1]) == 0
