"""Remote grants of the test build (tests/run-all): the pattern
http://127.0.0.1:*/* is granted core:app:allow-version, the pattern
http://127.0.0.1:1/* core:app:allow-name, and http://127.0.0.3:*/*
store:default. The hosted page on 127.0.0.1:18765 is accepted by the first
pattern only; a page on 127.0.0.2 by none; the hosted pages served from
127.0.0.3 get the store, in a folder of their origin's own."""
import functools
import http.server
import json
import os
import threading

import pytest

from conftest import HOSTED_DIR, HOSTED_URL, invoke, wait_for, wait_for_hosted


def test_the_hosted_page_is_answered_what_its_pattern_grants_and_refused_the_rest(driver):
    wait_for_hosted(driver)
    assert invoke(driver, "plugin:app|version") == ["ok", "2.4.0"]
    # Granted to a pattern on another port, and not granted at all.
    for command in ("plugin:app|name", "plugin:path|join", "plugin:notification|notify"):
        assert invoke(driver, command) == ["err", f"Command {command} not allowed by ACL"]


def serve_hosted_pages(address):
    """Serves the hosted pages from `address` on a free port; yields the server."""
    class Quiet(http.server.SimpleHTTPRequestHandler):
        def log_message(self, *args):
            pass

    handler = functools.partial(Quiet, directory=str(HOSTED_DIR))
    server = http.server.ThreadingHTTPServer((address, 0), handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    yield f"http://{address}:{server.server_address[1]}/"
    server.shutdown()
    server.server_close()


@pytest.fixture
def other_host():
    """The hosted pages served from 127.0.0.2, which no pattern accepts."""
    yield from serve_hosted_pages("127.0.0.2")


@pytest.fixture
def store_host():
    """The hosted pages served from 127.0.0.3, which is granted the store."""
    yield from serve_hosted_pages("127.0.0.3")


def open_page(driver, address):
    wait_for_hosted(driver)
    driver.get(address)
    wait_for(lambda: driver.current_url == address and driver.execute_script(
        "return document.readyState === 'complete' && !!window.__BRIDGE_INTERNALS__"), what=f"the page {address}")


def test_a_page_no_pattern_accepts_is_refused_with_the_acl_text(driver, other_host):
    open_page(driver, other_host)
    assert invoke(driver, "plugin:app|version") == ["err", "Command plugin:app|version not allowed by ACL"]


def test_a_remote_page_granted_the_store_keeps_its_stores_in_its_origins_folder_and_nowhere_else(
        driver, store_host, home):
    data = home / ".local/share/com.kestrune.brindlewax"
    # A local page's store, and a folder the origin's store folder links to.
    data.mkdir(parents=True, exist_ok=True)
    (data / "settings.json").write_text('{"token": "local secret"}')
    port = store_host.rsplit(":", 1)[1].rstrip("/")
    folder = data / "remote-stores" / f"http%3A%2F%2F127.0.0.3%3A{port}"
    folder.mkdir(parents=True)
    outside = home / "outside"
    outside.mkdir()
    os.symlink(outside, folder / "out")
    bashrc = home / ".bashrc"

    open_page(driver, store_host)
    refusals = {
        str(bashrc): "A remote page's store path must be relative to its own store folder.",
        "../../settings.json": "A remote page's store path must not contain \"..\".",
        "out/x.json": "A remote page's store path must not lead out of its store folder.",
        "": "A remote page's store path must name a file in its store folder.",
    }
    for path, text in refusals.items():
        assert invoke(driver, "plugin:store|load", {"path": path}) == ["err", text], path

    # The local page's store name opens a store of the origin's own.
    status, rid = invoke(driver, "plugin:store|load", {"path": "settings.json"})
    assert status == "ok", rid
    assert invoke(driver, "plugin:store|entries", {"rid": rid}) == ["ok", []]
    assert invoke(driver, "plugin:store|set", {"rid": rid, "key": "k", "value": 1}) == ["ok", None]
    assert invoke(driver, "plugin:store|save", {"rid": rid}) == ["ok", None]
    assert json.loads((folder / "settings.json").read_text()) == {"k": 1}
    assert (data / "settings.json").read_text() == '{"token": "local secret"}'
    # Nothing was made where the refused paths pointed.
    assert not bashrc.exists()
    assert list(outside.iterdir()) == []
    assert sorted(p.name for p in data.parent.iterdir() if p.suffix == ".json") == []
