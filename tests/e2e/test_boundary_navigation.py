"""A remote page never gets the shell's local origin loaded: not in the window,
a frame or a popup, by any route a page has. Each route is first shown to load
a hosted page, so a route that silently does nothing cannot pass for a refusal;
then the same route aims at a local page that reports wherever it loads."""
import time

import pytest
from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

from conftest import HOSTED_URL, wait_for, wait_for_hosted

LOCAL = "bridge://localhost/"

# (route, whether the route can load a hosted page to prove it runs). The shell
# opens no popups at all, so that route has nothing to prove itself with.
ROUTES = [
    ("iframe src", True),
    ("frame location", True),
    ("form get", True),
    ("form post", True),
    ("meta refresh", True),
    ("document.write refresh", True),
    ("named window.open", True),
    ("link target", True),
    ("window location", True),
    ("popup window.open", False),
    ("302 in a frame", True),
    ("302 in the window", True),
    ("object data", True),
    ("top location from a frame", True),
    ("window.open _self", True),
]


def beacons(server, token):
    return [p for p in server.seen if p.startswith("/beacon-seen?") and f"token={token}&" in p]


def run_route(driver, route, to):
    driver.get(HOSTED_URL + "boundary.html")
    wait_for(lambda: driver.title == "Boundary" and driver.execute_script("return document.readyState") == "complete",
             what="the boundary page")
    driver.execute_script("window.route = arguments[0]; window.target = arguments[1];", route, to)
    driver.find_element(By.ID, "go").click()


def local_documents(driver):
    """Where the window, a frame of it or another window shows a document at a
    local address: a page, or an error page standing at the address."""
    places = []
    if len(driver.window_handles) > 1:
        places.append("a popup")
    driver.switch_to.default_content()
    if driver.current_url.startswith(LOCAL):
        return places + [f"the window ({driver.current_url})"]
    for element in driver.find_elements(By.CSS_SELECTOR, "iframe, object"):
        try:
            driver.switch_to.frame(element)
            url = driver.execute_script("return document.URL")
        except WebDriverException:
            continue
        finally:
            driver.switch_to.default_content()
        if url.startswith(LOCAL):
            places.append(f"a frame ({url})")
    return places


def first_within(seconds, condition):
    """The first truthy answer of `condition` within `seconds`, or None."""
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.1)
    return None


@pytest.mark.parametrize("route,provable", ROUTES, ids=[r[0] for r in ROUTES])
def test_a_remote_page_cannot_load_the_local_origin(driver, hosted_server, route, provable):
    wait_for_hosted(driver)
    if provable:
        run_route(driver, route, HOSTED_URL + "beacon.html?token=control")
        wait_for(lambda: beacons(hosted_server, "control"), what=f"the route to load a hosted page by {route}")
    run_route(driver, route, LOCAL + "beacon.html?token=attack")
    # The hosted page took well under a second by the same route.
    loaded = first_within(3, lambda: beacons(hosted_server, "attack") or local_documents(driver))
    if loaded:
        # Says whether the local page ran, or only stands at a local address.
        first_within(1, lambda: beacons(hosted_server, "attack"))
        loaded = {"ran": beacons(hosted_server, "attack"), "at": local_documents(driver)}
    assert not loaded, f"{route} loaded the local origin: {loaded}"


# What the shell's own pages keep: they load local pages in the window and in
# frames, by a script, a link or a form.
LOCAL_ROUTES = [
    ("iframe src", "document.body.appendChild(Object.assign(document.createElement('iframe'), {src: to}))"),
    ("form post into a frame", """
        const frame = document.body.appendChild(Object.assign(document.createElement('iframe'), {name: 'f'}));
        const form = document.body.appendChild(Object.assign(document.createElement('form'),
                                                             {method: 'post', action: to, target: 'f'}));
        form.submit();
    """),
    ("window location", "location.href = to"),
]


@pytest.mark.parametrize("route,script", LOCAL_ROUTES, ids=[r[0] for r in LOCAL_ROUTES])
def test_a_local_page_still_loads_local_pages(driver, hosted_server, route, script):
    wait_for_hosted(driver)
    # The driver's navigation is the program's own load, as the shell's are.
    driver.get(LOCAL + "probe.html")
    wait_for(lambda: driver.title == "Probe", what="the local page")
    driver.execute_script(f"const to = arguments[0]; {script}", LOCAL + "beacon.html?token=local")
    wait_for(lambda: beacons(hosted_server, "local"), what=f"the local page to load by {route}")


def test_history_goes_back_to_a_local_page_only_when_the_shell_goes(driver, hosted_server):
    wait_for_hosted(driver)
    driver.get(LOCAL + "beacon.html?token=first")
    wait_for(lambda: beacons(hosted_server, "first"), what="the local page")
    # A local page hands over to the hosted application, which then goes back.
    driver.execute_script("location.href = arguments[0]", HOSTED_URL + "boundary.html")
    wait_for(lambda: driver.title == "Boundary", what="the hosted page")
    driver.execute_script("history.back()")
    loaded = first_within(3, lambda: local_documents(driver))
    assert not loaded, f"the hosted page went back to the local page: {loaded}"
    # The shell's own history call (the driver's, as Alt+Left's) may.
    driver.back()
    wait_for(lambda: driver.current_url == LOCAL + "beacon.html?token=first", what="back to the local page")
