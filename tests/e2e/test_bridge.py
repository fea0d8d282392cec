"""The page bridge in the real web view: transports, routing texts, the invoke
key, the message fallback and the exact sender of posted messages."""
import pytest

from conftest import HOSTED_URL, invoke, open_local, wait_for, wait_for_hosted


def test_a_local_page_reaches_the_app_family(driver):
    open_local(driver)
    assert invoke(driver, "plugin:app|version") == ["ok", "2.4.0"]
    assert invoke(driver, "plugin:app|name") == ["ok", "brindlewax"]
    assert invoke(driver, "plugin:app|identifier") == ["ok", "com.kestrune.brindlewax"]
    assert invoke(driver, "plugin:app|bridge_version") == ["ok", "2.10.3"]
    assert invoke(driver, "plugin:app|bundle_type") == ["ok", None]


def test_invoke_without_a_payload_sends_an_empty_object(driver):
    open_local(driver)
    assert invoke(driver, "plugin:test|echo") == ["ok", {}]


def test_the_hosted_page_is_refused_every_command(driver):
    wait_for_hosted(driver)
    # (The test build grants the loopback hosted page plugin:app|version alone:
    # test_remote_grants.py.)
    for command in ("plugin:app|name", "plugin:path|join", "plugin:event|listen"):
        assert invoke(driver, command) == ["err", f"Command {command} not allowed by ACL"]


def test_router_refusals_reach_the_page_with_their_texts(driver):
    open_local(driver)
    assert invoke(driver, "plugin:tray|new") == ["err", "plugin tray not found"]
    assert invoke(driver, "PLUGIN:store|get") == ["err", "Command PLUGIN:store|get not found"]
    assert invoke(driver, "plugin:window|start_dragging") == [
        "err", "Command plugin:window|start_dragging not allowed by ACL"]
    assert invoke(driver, "plugin:app|register_listener") == [
        "err", "Command register_listener not found"]


# A typed array, a bare ArrayBuffer, and an ArrayBuffer whose prototype a page
# replaced all travel as bytes; only the first is a view.
@pytest.mark.parametrize("payload", [
    "new Uint8Array([0, 1, 254, 255])",
    "new Uint8Array([0, 1, 254, 255]).buffer",
    "Object.setPrototypeOf(new Uint8Array([0, 1, 254, 255]).buffer, Date.prototype)",
], ids=["view", "buffer", "buffer-with-another-prototype"])
def test_raw_bytes_travel_both_ways_and_arrive_as_an_array_buffer(driver, payload):
    open_local(driver)
    result = driver.execute_async_script("""
        const done = arguments[0];
        window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', %s)
          .then(v => done([v instanceof ArrayBuffer, Array.from(new Uint8Array(v))]), e => done(String(e)));
    """ % payload)
    assert result == [True, [0, 1, 254, 255]]


def test_two_calls_answered_in_opposite_order_reach_their_own_promises(driver):
    open_local(driver)
    result = driver.execute_async_script("""
        const done = arguments[0];
        const invoke = window.__BRIDGE_INTERNALS__.invoke;
        const order = [];
        const slow = invoke('plugin:test|echo_after', {ms: 700, value: 'slow'}).then(v => { order.push(v); return v; });
        const fast = invoke('plugin:test|echo_after', {ms: 0, value: 'fast'}).then(v => { order.push(v); return v; });
        Promise.all([slow, fast]).then(values => done([values, order]));
    """)
    assert result == [["slow", "fast"], ["fast", "slow"]]


def test_a_call_with_a_wrong_invoke_key_never_settles(driver):
    open_local(driver)
    result = driver.execute_async_script("""
        const done = arguments[0];
        const internals = window.__BRIDGE_INTERNALS__;
        let settled = [];
        const callback = internals.transformCallback(() => settled.push('message ok'), true);
        const error = internals.transformCallback(() => settled.push('message error'), true);
        window.ipc.postMessage(JSON.stringify({cmd: 'plugin:app|version', callback, error,
          payload: {}, options: {}, __BRIDGE_INVOKE_KEY__: 'not-the-key-not-the-k'}));
        fetch('ipc://localhost/plugin%3Aapp%7Cversion', {method: 'POST', body: '{}',
          headers: {'Content-Type': 'application/json', 'Bridge-Callback': '1', 'Bridge-Error': '2',
                    'Bridge-Invoke-Key': 'not-the-key-not-the-k'}})
          .then(() => settled.push('fetch answered'), () => settled.push('fetch failed'));
        // A real call made afterwards is answered, so the wrong ones had their turn.
        internals.invoke('plugin:test|echo_after', {ms: 1000, value: 1})
          .then(() => done(settled));
    """)
    assert result == []


BYTES_ECHO = """
    const done = arguments[arguments.length - 1];
    window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', new Uint8Array([0, 1, 254, 255]))
      .then(v => done(Array.from(new Uint8Array(v))), e => done(String(e)));
"""


def test_json_calls_of_every_size_come_back_whole(driver):
    # Posted calls answered by one statement, a posted call whose answer (over
    # 1 MiB of UTF-8) is parked and fetched, and a call over the posted-message
    # size (1 Mi UTF-16 units) that takes the scheme.
    open_local(driver)
    for n in (0, 8000, 600_000, 1_100_000):
        body = {"s": "\u00e9" * n, "q": "it's \\ \"q\" \u2028\u2029", "a": [1, 2.5, None, True, {}]}
        assert invoke(driver, "plugin:test|echo", body) == ["ok", body], n


def test_small_json_calls_are_posted_messages_and_bytes_take_the_scheme(driver):
    open_local(driver, "csp.html")
    # The page forbids the scheme, yet small calls cause no violation: they
    # travel as posted messages.
    assert invoke(driver, "plugin:app|version") == ["ok", "2.4.0"]
    assert invoke(driver, "plugin:test|echo", {"s": "x" * 1000}) == ["ok", {"s": "x" * 1000}]
    assert driver.execute_script("return window.violations") == 0


def test_a_page_that_forbids_the_scheme_falls_back_to_messages_for_good(driver):
    open_local(driver, "csp.html")
    # Bytes and large bodies take the scheme: the first is refused by the
    # page's rule and sent again as a message.
    assert driver.execute_async_script(BYTES_ECHO) == [0, 1, 254, 255]
    assert driver.execute_script("return window.violations") == 1
    assert driver.execute_async_script(BYTES_ECHO) == [0, 1, 254, 255]
    assert invoke(driver, "plugin:tray|new") == ["err", "plugin tray not found"]
    # Later calls went to the message transport at once: no new violation.
    assert driver.execute_script("return window.violations") == 1


def test_a_page_that_forbids_the_scheme_fetches_channel_data_over_messages_too(driver):
    open_local(driver, "csp.html")
    assert driver.execute_async_script(BYTES_ECHO) == [0, 1, 254, 255]
    assert driver.execute_script("return window.violations") == 1
    big = "x" * 9000  # over the direct-delivery size: parked, then fetched by the page
    got = driver.execute_async_script("""
        const [big, done] = arguments;
        const internals = window.__BRIDGE_INTERNALS__;
        const got = [];
        const id = internals.transformCallback(m => {
          got.push(m.end ? 'end' : m.message.length);
          if (got.length === 2) done(got.sort());
        });
        internals.invoke('plugin:test|stream', {channel: '__CHANNEL__:' + id, messages: [{json: big}]});
    """, big)
    assert got == [9000, "end"]
    assert driver.execute_script("return window.violations") == 1


def test_a_page_header_of_any_case_never_doubles_the_bridge_headers(driver):
    open_local(driver)
    for name in ("content-type", "CONTENT-TYPE", "bridge-callback", "Bridge-Error", "bridge-invoke-key"):
        assert invoke(driver, "plugin:test|echo", {"a": 1}, {"headers": {name: "7"}}) == [
            "ok", {"a": 1}], name
    # Other headers of the page still travel.
    assert invoke(driver, "plugin:test|echo", {"a": 2}, {"headers": {"X-Page": "1"}}) == ["ok", {"a": 2}]


def test_the_invoke_key_never_reaches_functions_a_page_replaced(driver):
    for page in ("bridge.html", "csp.html"):
        open_local(driver, page)
        seen = driver.execute_async_script("""
            const done = arguments[0];
            const seen = [];
            const record = (name, original) => function (...args) {
              seen.push(name);
              return original.apply(this, args);
            };
            window.fetch = record('fetch', window.fetch);
            JSON.stringify = record('JSON.stringify', JSON.stringify);
            JSON.parse = record('JSON.parse', JSON.parse);
            Headers.prototype.set = record('Headers.set', Headers.prototype.set);
            Headers.prototype.append = record('Headers.append', Headers.prototype.append);
            Object.defineProperty(Object.prototype, 'toJSON', {
              get() { seen.push('toJSON'); return undefined; }, configurable: true });
            Reflect.apply = record('Reflect.apply', Reflect.apply);
            const originalCall = Function.prototype.call;
            Function.prototype.call = record('Function.call', originalCall);
            Promise.prototype.then = record('Promise.then', Promise.prototype.then);
            const before = seen.length;
            window.__BRIDGE_INTERNALS__.invoke('plugin:test|echo', {a: 1}).then(v => {
              Function.prototype.call = originalCall;
              delete Object.prototype.toJSON;
              done({answer: v, seen: seen.slice(before)});
            });
        """)
        assert seen["answer"] == {"a": 1}
        # The page's own payload may meet its toJSON, and the page's own `then` on
        # the promise it got back runs; nothing else of the page is called.
        assert set(seen["seen"]) <= {"toJSON", "Promise.then"}, page


def test_a_message_from_a_subframe_is_attributed_to_the_subframes_origin(driver):
    open_local(driver, "frames.html")
    driver.switch_to.frame("remote")
    wait_for(lambda: driver.execute_script(
        "return document.readyState === 'complete' && location.href") == HOSTED_URL + "frame.html",
        what="the frame's document")
    driver.switch_to.default_content()
    invoke(driver, "plugin:test|posted_from")  # forgets what came before
    driver.switch_to.frame("remote")
    driver.execute_script("window.ipc.postMessage('not json')")
    driver.switch_to.default_content()
    # Small calls are posted messages too: the main frame's own reads count.
    seen = []
    # A call is attributed to its document's origin.
    hosted_origin = HOSTED_URL.rstrip("/")
    wait_for(lambda: seen.extend(invoke(driver, "plugin:test|posted_from")[1]) or
             hosted_origin in seen, what="the posted message")
    assert set(seen) == {hosted_origin, "bridge://localhost"}
