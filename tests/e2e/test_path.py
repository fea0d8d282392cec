"""The path service in the real shell."""
from conftest import HOSTED_URL, invoke, open_local, wait_for, wait_for_hosted


def test_a_local_page_sees_the_separators_and_resolves_the_data_folder(driver, home):
    open_local(driver)
    constants = driver.execute_script("""
        const path = window.__BRIDGE_INTERNALS__.plugins.path;
        const before = path.sep;
        try { path.sep = '\\\\'; } catch (e) {}
        return [before, path.sep, path.delimiter];
    """)
    assert constants == ["/", "/", ":"]
    assert invoke(driver, "plugin:path|resolve_directory", {"directory": 14, "path": "settings.json"}) == [
        "ok", f"{home}/.local/share/com.kestrune.brindlewax/settings.json"]
    assert invoke(driver, "plugin:path|resolve_directory", {"directory": 24}) == [
        "err", "invalid args `directory` for command `resolve_directory`: invalid value: 24, expected one "
               "of: 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23"]


def test_the_hosted_page_is_refused_the_path_service(driver):
    wait_for_hosted(driver)
    assert invoke(driver, "plugin:path|resolve_directory", {"directory": 14}) == [
        "err", "Command plugin:path|resolve_directory not allowed by ACL"]
