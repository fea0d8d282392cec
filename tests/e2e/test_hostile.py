"""Bad input from a local page: malformed scheme requests and posted messages,
huge and repeated headers, bytes that are not UTF-8, NUL bytes, deep JSON and
thousands of calls in flight. Each gets its error text, and the shell keeps
answering."""
import re

import pytest

from conftest import invoke, open_local


def still_answers(driver):
    assert invoke(driver, "plugin:app|version") == ["ok", "2.4.0"]


def test_malformed_posted_messages_leave_the_shell_answering(driver):
    open_local(driver)
    driver.execute_script("""
        let deep = '';
        for (let i = 0; i < 10000; i++) deep += '[';
        for (const text of ['', 'not json', '\\u0000', '\\ud800', deep, '{"cmd": 5}',
                            '{"cmd":"plugin:app|version","callback":-1,"error":1e40,"payload":{}}',
                            'x'.repeat(8 << 20)]) {
          window.ipc.postMessage(text);
        }
    """)
    still_answers(driver)


# Calls a page author can make that the shell cannot read, or that the page
# cannot send: (what, command, payload, options, answer when posted, answer over
# the scheme), the command, payload and options written as JavaScript. An
# answer's text is a pattern: `{col}` stands for the reader's column, which
# moves with the lengths of the call's random ids.
SURROGATE = ("parse error at line 1, column {col}: syntax error while parsing value - invalid string: "
             "surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: ")
DEEP = "recursion limit exceeded: JSON nested deeper than 128 levels"
HOSTILE_CALLS = [
    ("10,000 nested arrays", "'plugin:app|version'", "{p: deep}", "undefined",
     ["err", DEEP], ["err", DEEP]),
    ("a NUL and a lone surrogate in the command", r"'plugin:app|ver\u0000\ud800sion'", "{}", "undefined",
     ["err", SURROGATE + r"""'"plugin:app|ver\u0000\ud800s'"""],
     ["err", "URIError: String contained an illegal UTF-16 sequence."]),
    ("a NUL in the command", r"'plugin:app|ver\u0000sion'", "{}", "undefined",
     ["err", "Command plugin:app|ver\x00sion not allowed by ACL"],
     ["err", "Command plugin:app|ver\x00sion not allowed by ACL"]),
    ("a lone surrogate in the payload", "'plugin:test|echo'", r"{s: '\ud800'}", "undefined",
     ["err", SURROGATE + r"""'"\ud800"'"""], ["err", SURROGATE + r"""'"\ud800"'"""]),
    ("a header value that is not a string", "'plugin:app|version'", "{}", "{headers: {'X-A': 5}}",
     ["err", "invalid type: integer `5`, expected a string"], ["ok", "2.4.0"]),
]


def matches(answer, expected):
    status, text = expected
    pattern = re.escape(text).replace(re.escape("{col}"), "[0-9]+")
    return answer[0] == status and re.fullmatch(pattern, answer[1]) is not None


@pytest.mark.parametrize("what,command,payload,options,posted,scheme", HOSTILE_CALLS,
                         ids=[c[0] for c in HOSTILE_CALLS])
def test_every_hostile_call_settles_with_its_text_over_both_transports(driver, what, command, payload,
                                                                     options, posted, scheme):
    open_local(driver)
    # A padding member over the posted-message size sends the same call over
    # the scheme instead.
    answers = driver.execute_async_script(f"""
        const done = arguments[0];
        const deep = JSON.parse('['.repeat(10000) + ']'.repeat(10000));
        const call = (pad) => {{
          const payload = {payload};
          if (pad) payload.pad = 'x'.repeat((1 << 20) + 1);
          return window.__BRIDGE_INTERNALS__.invoke({command}, payload, {options})
            .then(v => ['ok', v], e => ['err', String(e)]);
        }};
        Promise.all([call(false), call(true)]).then(done);
    """)
    assert matches(answers[0], posted), answers[0]
    assert matches(answers[1], scheme), answers[1]
    still_answers(driver)


def test_thousands_of_calls_in_flight_all_settle(driver):
    open_local(driver)
    result = driver.execute_async_script("""
        const done = arguments[0];
        const invoke = window.__BRIDGE_INTERNALS__.invoke;
        const calls = [];
        for (let i = 0; i < 5000; i++) {
          calls.push(i % 2 ? invoke('plugin:test|echo', {i}).then(v => v.i)
                           : invoke('plugin:test|echo_after', {ms: 20, value: i}));
        }
        Promise.all(calls).then(values => done(values.every((v, i) => v === i) ? values.length : values));
    """)
    assert result == 5000
    still_answers(driver)


def raw_fetch(driver, path, headers, body=None, method="POST"):
    """A request to the bridge host made by hand: [status, body text] or ["failed", reason]."""
    return driver.execute_async_script("""
        const [path, headers, body, method, done] = arguments;
        const h = new Headers();
        for (const [name, value] of headers) h.append(name, value);
        const init = {method, headers: h};
        if (body !== null) init.body = typeof body === 'string' ? body : new Uint8Array(body);
        fetch('ipc://localhost/' + path, init)
          .then(r => r.text().then(t => done([r.status, t])), e => done(['failed', String(e)]));
    """, path, headers, body, method)


def test_malformed_scheme_requests_get_their_texts(driver):
    open_local(driver)
    ids = [["Content-Type", "application/json"], ["Bridge-Callback", "1"], ["Bridge-Error", "2"]]
    cases = [
        # a repeated header arrives joined; the callback header is then still missing
        ("plugin%3Aapp%7Cversion", [["Bridge-Invoke-Key", "a"], ["Bridge-Invoke-Key", "b"]] + ids[:1],
         [500, "missing Bridge-Callback header"]),
        # invalid UTF-8 and a NUL in the path
        ("%FF%FE%00plugin", ids, [500, "missing Bridge-Invoke-Key header"]),
        # a 1 MiB header, then a body that is not JSON (its bad byte reaches the page replaced)
        ("plugin%3Aapp%7Cversion", [["Bridge-Invoke-Key", "k" * (1 << 20)]] + ids,
         [500, "parse error at line 1, column 1: syntax error while parsing value - invalid literal; "
               "last read: '\ufffd'"]),
    ]
    for path, headers, expected in cases:
        assert raw_fetch(driver, path, headers, body=[0xFF, 0x00, 0xC3]) == expected, path
    assert raw_fetch(driver, "plugin%3Aapp%7Cversion", [], method="GET") == [
        405, "only POST and OPTIONS are allowed"]
    still_answers(driver)



def test_huge_and_deep_bodies_and_unknown_channels_get_their_texts(driver):
    open_local(driver)
    driver.set_script_timeout(120)
    # A 64 MiB argument goes over the scheme like any other and gets its answer.
    big = driver.execute_async_script("""
        const done = arguments[0];
        window.__BRIDGE_INTERNALS__.invoke('plugin:app|version', {padding: 'x'.repeat(64 << 20)})
          .then(v => done(['ok', v]), e => done(['err', String(e)]));
    """)
    assert big == ["ok", "2.4.0"]
    # 10,000 nested arrays as the body of a hand-made request.
    deep = "[" * 10000 + "]" * 10000
    status, text = raw_fetch(driver, "plugin%3Aapp%7Cversion",
                             [["Content-Type", "application/json"], ["Bridge-Callback", "1"],
                              ["Bridge-Error", "2"], ["Bridge-Invoke-Key", "wrong"]], body=list(deep.encode()))
    assert [status, text] == [500, "recursion limit exceeded: JSON nested deeper than 128 levels"]
    # Channel ids nobody handed out: a fetch finds no data, a stream to a
    # callback the page never made is dropped by the page.
    for header, expected in [("4294967295", "data not found"), ("12abc", "missing channel id header")]:
        assert invoke(driver, "plugin:__BRIDGE_CHANNEL__|fetch", {},
                      {"headers": {"Bridge-Channel-Id": header}}) == [
            "err", expected], header
    assert invoke(driver, "plugin:test|stream_repeat",
                  {"channel": "__CHANNEL__:4294967295", "count": 3, "json": "x"}) == ["ok", None]
    still_answers(driver)
