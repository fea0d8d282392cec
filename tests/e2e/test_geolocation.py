"""The geolocation service from a local page of the real shell: fixed answers
with their key order, argument refusals, a released watch channel, and the
command that is handled but not granted."""
from conftest import invoke, open_local, wait_for

POSITION = ('{"timestamp":0,"coords":{"latitude":0,"longitude":0,"accuracy":0,'
            '"altitudeAccuracy":null,"altitude":null,"speed":null,"heading":null}}')
PROMPT = '{"location":"prompt","coarseLocation":"prompt"}'
FULL = {"enableHighAccuracy": True, "timeout": 5000, "maximumAge": 0}


def answer_text(driver, command, payload=None):
    """The answer as the page sees it, written back by the page's own JSON
    writer, so the key order the native side chose shows."""
    return driver.execute_async_script("""
        const [command, payload, done] = arguments;
        window.__BRIDGE_INTERNALS__.invoke(command, payload ?? undefined)
          .then(v => done('ok ' + JSON.stringify(v)), e => done('err ' + e));
    """, command, payload)


def test_answers_come_in_their_fixed_form(driver):
    open_local(driver)
    cases = [
        ("plugin:geolocation|get_current_position", None, POSITION),
        ("plugin:geolocation|get_current_position", {"options": None}, POSITION),
        ("plugin:geolocation|get_current_position", {"options": FULL}, POSITION),
        ("plugin:geolocation|check_permissions", None, PROMPT),
        ("plugin:geolocation|request_permissions", None, PROMPT),
        ("plugin:geolocation|request_permissions", {"permissions": ["location", "coarseLocation"]},
         PROMPT),
    ]
    for command, payload, expected in cases:
        assert answer_text(driver, command, payload) == "ok " + expected, (command, payload)


def test_arguments_that_do_not_decode_are_refused_with_the_argument_texts(driver):
    open_local(driver)
    refusal = "invalid args `options` for command `get_current_position`: "
    cases = [
        ("get_current_position", {"options": {"enableHighAccuracy": True}},
         refusal + "missing field `timeout`"),
        ("get_current_position", {"options": dict(FULL, timeout=-1)},
         refusal + "invalid value: integer `-1`, expected u32"),
        ("get_current_position", {"options": dict(FULL, timeout=4294967296)},
         refusal + "invalid value: integer `4294967296`, expected u32"),
        ("request_permissions", {"permissions": ["camera"]},
         "invalid args `permissions` for command `request_permissions`: "
         "unknown variant `camera`, expected `location` or `coarseLocation`"),
        ("watch_position", {"options": FULL},
         "invalid args `channel` for command `watch_position`: "
         "command watch_position missing required key channel"),
    ]
    for command, payload, text in cases:
        assert invoke(driver, "plugin:geolocation|" + command, payload) == ["err", text], command


def test_a_watch_gets_only_the_end_message_of_its_channel(driver):
    open_local(driver)
    result = driver.execute_async_script("""
        const [options, done] = arguments;
        const internals = window.__BRIDGE_INTERNALS__;
        window.watched = [];
        const id = internals.transformCallback(m => window.watched.push(m));
        internals.invoke('plugin:geolocation|watch_position', {options, channel: '__CHANNEL__:' + id})
          .then(v => done(['ok', v]), e => done(['err', e]));
    """, FULL)
    assert result == ["ok", None]
    wait_for(lambda: driver.execute_script("return window.watched.length"), what="the end message")
    # A final round trip: anything queued for the page before it has arrived.
    invoke(driver, "plugin:app|version")
    assert driver.execute_script("return window.watched") == [{"end": True, "index": 0}]


def test_clear_watch_is_handled_but_not_granted(driver):
    open_local(driver)
    for payload in ({"channelId": 1}, None):
        assert invoke(driver, "plugin:geolocation|clear_watch", payload) == [
            "err", "Command plugin:geolocation|clear_watch not allowed by ACL"]
