"""Deep links: an address of the hosted application opens in the shell's window,
whether the shell is started by it or already runs. The desktop entry is
installed in the test's own XDG_DATA_HOME, its database refreshed as Debian's
trigger does, and links are opened with `gio open` as the desktop opens them."""
import os
import shutil
import subprocess
from pathlib import Path
from urllib.parse import parse_qs, urlsplit

import pytest

from conftest import (HOSTED_PORT, HOSTED_URL, SHELL, Process, kill_shells_of, shell_windows, shells_of,
                      stand_in_opener, wait_for, wait_for_hosted)
from test_product import _corner_colours

ID = "com.kestrune.brindlewax"
ENTRY = Path(__file__).resolve().parents[2] / f"resources/linux/{ID}.desktop"
LINK = f"brindlewax://127.0.0.1:{HOSTED_PORT}"


@pytest.fixture
def desktop_entry(home):
    """The product's desktop entry, running this build, as the default handler
    of brindlewax: links."""
    apps = home / ".local/share/applications"
    apps.mkdir(parents=True, exist_ok=True)
    text = ENTRY.read_text()
    assert "\nExec=brindlewax %u\n" in text
    (apps / f"{ID}.desktop").write_text(text.replace("\nExec=brindlewax ", f"\nExec={SHELL} "))
    subprocess.run(["update-desktop-database", str(apps)], check=True)
    assert f"x-scheme-handler/brindlewax={ID}.desktop" in (apps / "mimeinfo.cache").read_text()
    yield
    kill_shells_of(home)
    wait_for(lambda: not shell_windows(), timeout=15, what="the shell to end")


def gio_open(address):
    subprocess.run(["gio", "open", address], check=True, timeout=30)


def loads(server):
    """The pages that reported their load event: (address, bridge object type)."""
    out = []
    for path in list(server.seen):
        if path.startswith("/loaded?"):
            query = parse_qs(urlsplit(path).query)
            out.append((query["href"][0], query["bridge"][0]))
    return out


def active_window():
    return subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout.strip()


def test_gio_open_with_no_shell_running_starts_one_at_the_deep_page(home, hosted, hosted_server, desktop_entry):
    gio_open(f"{LINK}/deep.html?tab=2#c7")
    deep = f"{HOSTED_URL}deep.html?tab=2#c7"
    wait_for(lambda: loads(hosted_server), timeout=30, what="the deep page's load")
    # The start page handed over to the deep page, not to the front page, and the
    # page got the bridge's scripts as every page of a normal start does.
    assert loads(hosted_server) == [(deep, "object")]
    assert "/deep.html?tab=2" in hosted_server.seen
    assert "/" not in hosted_server.seen
    assert len(shells_of(home)) == 1
    assert len(shell_windows()) == 1


def test_with_a_shell_running_gio_open_moves_the_same_window_to_the_page_and_raises_it(
        driver, home, hosted_server, desktop_entry, tmp_path):
    wait_for_hosted(driver)
    pids = shells_of(home)
    wid = wait_for(shell_windows, what="the shell's window")[0]
    subprocess.run(["xdotool", "windowminimize", wid], check=True)
    wait_for(lambda: wid not in shell_windows(), what="the window to be minimized")

    gio_open(f"{LINK}/deep.html?from=gio#c7")
    wait_for(lambda: driver.current_url == f"{HOSTED_URL}deep.html?from=gio#c7", what="the deep page")
    wait_for(lambda: shell_windows() == [wid], what="the same window, presented")
    wait_for(lambda: active_window() == wid, what="the window to be active")
    wait_for(lambda: shells_of(home) == pids, what="the second process to end")
    assert driver.execute_script("return typeof window.__BRIDGE_INTERNALS__") == "object"
    # What the user sees: the deep page fills the screen, in front.
    shot = tmp_path / "deep-link.png"
    wait_for(lambda: all(c.upper().startswith("3B4F86") for c in _corner_colours(shot)),
             what="the deep page on the screen")
    if os.environ.get("BRINDLEWAX_SCREENSHOTS"):
        shutil.copy(shot, os.path.join(os.environ["BRINDLEWAX_SCREENSHOTS"], "deep-link.png"))

    # Started directly, the second process ends with status 0 once the first has
    # taken the address; an https address of the application works alike.
    code, out, err = Process([str(SHELL), f"{HOSTED_URL}deep.html?from=argument"]).wait(timeout=30)
    assert (code, out) == (0, "")
    assert err.splitlines() == ["brindlewax is already running with this profile folder; its window was "
                                "brought to the front and opens the address"]
    wait_for(lambda: driver.current_url == f"{HOSTED_URL}deep.html?from=argument", what="the second deep page")
    assert shells_of(home) == pids and shell_windows() == [wid]


def test_a_page_with_a_beforeunload_handler_is_asked_first(launch, home, hosted_server, desktop_entry, tmp_path):
    # Without a web driver: one changes how the web view treats the question.
    # The shell starts on the guarded page through a deep link of its own.
    launch([str(SHELL), f"{LINK}/guarded.html"])
    wait_for(lambda: "/guarded.html" in hosted_server.seen, what="the guarded page")
    wid = wait_for(shell_windows, what="the shell's window")[0]
    # WebKit asks only pages that the user has used: type into the page.
    subprocess.run(["xdotool", "windowactivate", "--sync", wid], check=True)
    subprocess.run(["xdotool", "mousemove", "--window", wid, "30", "15", "click", "1"], check=True)
    subprocess.run(["xdotool", "type", "--delay", "20", "more words"], check=True)
    asked = lambda: [p for p in hosted_server.seen if p.startswith("/asked?")]

    gio_open(f"{LINK}/deep.html?from=guarded")
    wait_for(lambda: len(asked()) == 1, what="the page to be asked")
    shot = tmp_path / "asked.png"
    subprocess.run(["import", "-window", "root", str(shot)], check=True)
    # The user stays: Escape answers the question with "Stay on Page".
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    gio_open(f"{LINK}/deep.html?from=guarded-again")
    # Asked again only once the first question was answered and the page stayed.
    wait_for(lambda: len(asked()) == 2, what="the page to be asked again")
    subprocess.run(["xdotool", "key", "Return"], check=True)
    wait_for(lambda: "/deep.html?from=guarded-again" in hosted_server.seen, what="the deep page")
    assert "/deep.html?from=guarded" not in hosted_server.seen
    assert len(shells_of(home)) == 1


@pytest.mark.parametrize("address, line", [
    ("brindlewax://evil.test/deep.html",
     f"brindlewax: cannot open the address: the address leads to http://evil.test, not to "
     f"http://127.0.0.1:{HOSTED_PORT}"),
    (f"brindlewax://127.0.0.1:{HOSTED_PORT}@evil.test/",
     "brindlewax: cannot open the address: the address carries a user name or password"),
    ("javascript:alert(1)",
     "brindlewax: cannot open the address: javascript: addresses are not opened; give a brindlewax: link "
     f"or an address on http://127.0.0.1:{HOSTED_PORT}"),
])
def test_a_refused_address_leaves_the_running_window_on_its_page_and_ends_with_2(driver, home, hosted_server,
                                                                                address, line):
    wait_for_hosted(driver)
    pids = shells_of(home)
    code, out, err = Process([str(SHELL), address]).wait(timeout=30)
    assert (code, out, err.splitlines()) == (2, "", [line])
    assert shells_of(home) == pids
    assert driver.current_url == HOSTED_URL and driver.title == "Hosted"


def test_the_running_shell_checks_what_any_program_on_the_bus_hands_it(driver, home, desktop_entry):
    wait_for_hosted(driver)
    names = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                            "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.ListNames"],
                           capture_output=True, text=True, check=True).stdout
    name = next(n.strip("'") for n in names.replace("[", " ").replace("]", " ").replace(",", " ").split()
                if n.strip("'").startswith(f"{ID}.p"))
    path = "/" + name.replace(".", "/")

    def call_open(uris):
        return subprocess.run(["gdbus", "call", "--session", "--dest", name, "--object-path", path, "--method",
                               "org.freedesktop.Application.Open", repr(uris), "{}"],
                              capture_output=True, text=True, timeout=30)

    refused = call_open(["file:///etc/passwd"])
    assert refused.returncode != 0
    assert "file: addresses are not opened" in refused.stderr
    two = call_open([f"{LINK}/deep.html?a", f"{LINK}/deep.html?b"])
    assert "only one address can be opened at a time" in two.stderr
    assert driver.current_url == HOSTED_URL and driver.title == "Hosted"
    assert call_open([f"{LINK}/deep.html?from=bus"]).returncode == 0
    wait_for(lambda: driver.current_url == f"{HOSTED_URL}deep.html?from=bus", what="the deep page")


def test_the_offline_page_keeps_the_address_and_loads_it_once_the_server_comes_up(
        driver, hosted_server, desktop_entry):
    wait_for_hosted(driver)
    hosted_server.stop()
    driver.get(HOSTED_URL)
    wait_for(lambda: driver.execute_script("return !!document.getElementById('reason')"), what="the offline page")

    gio_open(f"{LINK}/deep.html?from=offline#c7")
    deep = f"{HOSTED_URL}deep.html?from=offline#c7"
    # The offline page now stands for the deep address and retries that one.
    wait_for(lambda: driver.current_url == deep, what="the offline page at the deep address")
    wait_for(lambda: driver.execute_script(
        "return document.getElementById('reason') && document.body.dataset.retry") == deep,
        what="the offline page to retry the deep address")

    hosted_server.start()
    wait_for(lambda: driver.title == "Deep", timeout=40, what="the deep page once the server is back")
    assert driver.current_url == deep


def test_a_brindlewax_link_followed_in_the_window_is_handled_in_place(driver, home, hosted_server):
    # Whatever the desktop would be handed goes to a stand-in that notes it.
    handed = stand_in_opener(home, ["x-scheme-handler/brindlewax"])
    wait_for_hosted(driver)
    pids = shells_of(home)
    for target, query in (("", "from=link"), ("_blank", "from=blank-link")):
        driver.execute_script("""
            const a = document.createElement('a');
            a.id = 'deep-link'; a.textContent = 'deep'; a.href = arguments[0]; a.target = arguments[1];
            document.body.prepend(a);""", f"{LINK}/deep.html?{query}#here", target)
        driver.find_element("id", "deep-link").click()
        wait_for(lambda: driver.current_url == f"{HOSTED_URL}deep.html?{query}#here", what="the linked page")
        driver.get(HOSTED_URL)
        wait_for_hosted(driver)
    assert handed() == []
    assert shells_of(home) == pids and len(shell_windows()) == 1
