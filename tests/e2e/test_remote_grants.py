"""Remote grants of the test build (tests/run-all): the pattern
http://127.0.0.1:*/* is granted core:app:allow-version, and the pattern
http://127.0.0.1:1/* core:app:allow-name. The hosted page on 127.0.0.1:18765 is
accepted by the first pattern only; a page on another host by neither."""
import functools
import http.server
import threading

import pytest

from conftest import HOSTED_DIR, HOSTED_URL, invoke, wait_for, wait_for_hosted


def test_the_hosted_page_is_answered_what_its_pattern_grants_and_refused_the_rest(driver):
    wait_for_hosted(driver)
    assert invoke(driver, "plugin:app|version") == ["ok", "2.4.0"]
    # Granted to a pattern on another port, and not granted at all.
    for command in ("plugin:app|name", "plugin:path|join", "plugin:notification|notify"):
        assert invoke(driver, command) == ["err", f"Command {command} not allowed by ACL"]


@pytest.fixture
def other_host():
    """The hosted pages served from 127.0.0.2, which no pattern accepts."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=str(HOSTED_DIR))
    server = http.server.ThreadingHTTPServer(("127.0.0.2", 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://127.0.0.2:{server.server_address[1]}/"
    server.shutdown()
    server.server_close()


def test_a_page_no_pattern_accepts_is_refused_with_the_acl_text(driver, other_host):
    wait_for_hosted(driver)
    driver.get(other_host)
    wait_for(lambda: driver.current_url == other_host and driver.execute_script(
        "return document.readyState === 'complete' && !!window.__BRIDGE_INTERNALS__"), what="the other host's page")
    assert invoke(driver, "plugin:app|version") == ["err", "Command plugin:app|version not allowed by ACL"]
