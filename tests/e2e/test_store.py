"""The key-value store in the real shell: values survive a restart, changes are
announced, and the hosted page is refused."""
from conftest import (HOSTED_URL, invoke, listen, open_local, received, shells_of, start_driver,
                      wait_for, wait_for_hosted)


def test_a_value_set_by_a_local_page_is_there_after_a_restart(home, hosted, monkeypatch):
    monkeypatch.setenv("BRIDGE_WEBVIEW_AUTOMATION", "true")
    driver = start_driver()
    try:
        open_local(driver)
        # Auto-save off: only the save at exit can write the file.
        status, rid = invoke(driver, "plugin:store|load",
                             {"path": "settings.json", "options": {"autoSave": False}})
        assert status == "ok"
        assert invoke(driver, "plugin:store|set", {"rid": rid, "key": "theme", "value": "dark"}) == [
            "ok", None]
    finally:
        driver.quit()
    wait_for(lambda: not shells_of(home), what="the first shell to end")
    settings = home / ".local/share/com.kestrune.brindlewax/settings.json"
    assert settings.read_text() == '{\n  "theme": "dark"\n}'

    driver = start_driver()
    try:
        open_local(driver)
        status, rid = invoke(driver, "plugin:store|load", {"path": "settings.json"})
        assert invoke(driver, "plugin:store|get", {"rid": rid, "key": "theme"}) == ["ok", ["dark", True]]
    finally:
        driver.quit()
    wait_for(lambda: not shells_of(home), what="the second shell to end")


def test_a_change_is_announced_with_its_members_in_order(driver, home):
    open_local(driver)
    assert listen(driver, "store://change", {"kind": "Any"})[0] == "ok"
    _, rid = invoke(driver, "plugin:store|load", {"path": "prefs.json"})
    invoke(driver, "plugin:store|set", {"rid": rid, "key": "k", "value": 5})
    wait_for(lambda: received(driver, "store://change", {"kind": "Any"}), what="the change event")
    keys, payload = driver.execute_script(
        "const e = window.received['store://change {\"kind\":\"Any\"}'][0];"
        "return [Object.keys(e.payload), e.payload];")
    assert keys == ["path", "resourceId", "key", "value", "exists"]
    assert payload == {"path": f"{home}/.local/share/com.kestrune.brindlewax/prefs.json",
                       "resourceId": rid, "key": "k", "value": 5, "exists": True}


def test_the_hosted_page_is_refused_the_store(driver):
    wait_for_hosted(driver)
    assert invoke(driver, "plugin:store|load", {"path": "settings.json"}) == [
        "err", "Command plugin:store|load not allowed by ACL"]
