"""Events and channels in the real shell: targets, the window's own events, the
close guard and a channel with a fetched message."""
import subprocess

from conftest import (TITLE, invoke, listen, open_local, received, shell_windows, wait_for,
                      window_geometry)

ANY = {"kind": "Any"}


def labelled(kind):
    return {"kind": kind, "label": "main"}


KINDS = ["AnyLabel", "Window", "Webview", "WebviewWindow"]


def test_emit_to_reaches_exactly_the_matching_listeners(driver):
    open_local(driver)
    targets = [ANY] + [labelled(k) for k in KINDS] + [{"kind": "Window", "label": "other"}]
    for event in ("to-window", "to-any-label", "to-webview-window"):
        for t in targets:
            assert listen(driver, event, t)[0] == "ok"
    assert invoke(driver, "plugin:event|emit_to", {"target": labelled("Window"), "event": "to-window",
                                                   "payload": {"n": 1}}) == ["ok", None]
    assert invoke(driver, "plugin:event|emit_to", {"target": labelled("AnyLabel"),
                                                   "event": "to-any-label"}) == ["ok", None]
    assert invoke(driver, "plugin:event|emit_to", {"target": labelled("WebviewWindow"),
                                                   "event": "to-webview-window"}) == ["ok", None]
    # A final round trip: every delivery statement queued before its answer has run.
    invoke(driver, "plugin:app|version")
    expected = {
        "to-window": [ANY, labelled("AnyLabel"), labelled("Window")],
        "to-any-label": [ANY] + [labelled(k) for k in KINDS],
        "to-webview-window": [ANY, labelled("AnyLabel"), labelled("WebviewWindow")],
    }
    for event, reached in expected.items():
        for t in targets:
            got = received(driver, event, t)
            assert len(got) == (1 if t in reached else 0), (event, t)
    envelope = received(driver, "to-window", ANY)[0]
    assert envelope["event"] == "to-window" and envelope["payload"] == {"n": 1}
    assert isinstance(envelope["id"], int)
    assert received(driver, "to-any-label", ANY)[0]["payload"] is None


def test_event_names_and_ids_follow_their_rules(driver):
    open_local(driver)
    first = listen(driver, "", ANY)
    second = listen(driver, "näme", ANY)
    assert first[0] == second[0] == "ok" and second[1] == first[1] + 1
    assert listen(driver, "a.b", ANY) == ["err", "invalid args `event` for command `listen`: Event name must "
                                          "include only alphanumeric characters, `-`, `/`, `:` and `_`."]
    assert invoke(driver, "plugin:event|unlisten", {"event": "x", "eventId": 987654}) == ["ok", None]


def test_a_resize_reaches_a_window_listener_with_the_physical_size(driver):
    open_local(driver)
    assert listen(driver, "bridge://resize", labelled("Window"))[0] == "ok"
    assert listen(driver, "bridge://resize", labelled("AnyLabel"))[0] == "ok"
    wid = wait_for(shell_windows, what="the window")[0]
    subprocess.run(["wmctrl", "-r", TITLE, "-b", "remove,fullscreen"], check=True)
    wait_for(lambda: window_geometry(wid) == (1200, 770), what="the normal size")
    wait_for(lambda: received(driver, "bridge://resize", labelled("Window")), what="the resize event")
    sizes = [e["payload"] for e in received(driver, "bridge://resize", labelled("Window"))]
    assert sizes[-1] == {"width": 1200, "height": 770}
    assert received(driver, "bridge://resize", labelled("AnyLabel")) == []


def test_a_window_listener_for_the_close_request_keeps_the_window_open(driver):
    open_local(driver)
    assert listen(driver, "bridge://close-requested", labelled("WebviewWindow"))[0] == "ok"
    wid = wait_for(shell_windows, what="the window")[0]
    subprocess.run(["wmctrl", "-c", TITLE], check=True)
    wait_for(lambda: received(driver, "bridge://close-requested", labelled("WebviewWindow")),
             what="the close request")
    assert received(driver, "bridge://close-requested", labelled("WebviewWindow"))[0]["payload"] is None
    assert shell_windows() == [wid]
    # The page cannot close it through the bridge: destroy is not granted.
    assert invoke(driver, "plugin:window|destroy") == [
        "err", "Command plugin:window|destroy not allowed by ACL"]


def test_an_any_listener_does_not_hold_the_window(driver, hosted_server):
    # Through the driver: a remote page cannot send the window to a local one.
    open_local(driver, "guard.html?kind=Any")
    wait_for(lambda: "/report/ready" in hosted_server.seen, what="the listener")
    subprocess.run(["wmctrl", "-c", TITLE], check=True)
    wait_for(lambda: not shell_windows(), timeout=30, what="the window to close")


def test_a_channel_delivers_indices_in_order_then_the_end(driver):
    open_local(driver)
    big = "x" * 9000  # over the direct-delivery size: parked and fetched
    messages = driver.execute_async_script("""
        const [big, done] = arguments;
        const internals = window.__BRIDGE_INTERNALS__;
        const got = [];
        const id = internals.transformCallback(m => {
          got.push(m.end ? {end: true, index: m.index}
                         : {index: m.index, kind: m.message instanceof ArrayBuffer ? 'bytes' : typeof m.message,
                            size: m.message instanceof ArrayBuffer ? m.message.byteLength : JSON.stringify(m.message).length});
          // Fetched messages may arrive after later ones and after the end.
          const end = got.find(g => g.end);
          if (end && got.length === end.index + 1) done(got.sort((a, b) => a.index - b.index));
        });
        internals.invoke('plugin:test|stream', {channel: '__CHANNEL__:' + id,
          messages: [{json: 'small'}, {bytes: 2000}, {json: big}]});
    """, big)
    assert messages == [
        {"index": 0, "kind": "string", "size": 7},
        {"index": 1, "kind": "bytes", "size": 2000},
        {"index": 2, "kind": "string", "size": 9002},
        {"end": True, "index": 3},
    ]


def test_a_listener_that_throws_stops_none_of_the_messages_after_it(driver):
    # A burst of small messages reaches the page in a few joined evaluations;
    # one message's callback throwing must not cost the others.
    open_local(driver)
    got = driver.execute_async_script("""
        const done = arguments[0];
        const internals = window.__BRIDGE_INTERNALS__;
        const got = [];
        const id = internals.transformCallback(m => {
          got.push(m.end ? 'end' : m.index);
          if (m.end) done(got);
          if (m.index % 2 === 0) throw new Error('listener failed on ' + m.index);
        });
        internals.invoke('plugin:test|stream_repeat', {channel: '__CHANNEL__:' + id, count: 500, json: 'm'});
    """)
    assert got == list(range(500)) + ["end"]
