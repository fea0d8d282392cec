"""Bad input from a local page: malformed posted messages and thousands of calls
in flight. The shell keeps answering."""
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
