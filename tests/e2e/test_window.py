"""The window, web view, image, menu and tray families from a local page of
"main", against the real window under the test display."""
import subprocess

import pytest

from conftest import HOSTED_URL, invoke, listen, open_local, received, screen_size, wait_for, wait_for_hosted


def ok(driver, command, payload=None):
    status, value = invoke(driver, command, payload)
    assert status == "ok", (command, value)
    return value


def size_of(width, height):
    return {"width": width, "height": height}


def test_a_local_page_queries_its_full_screen_window(driver):
    open_local(driver)
    width, height = screen_size()
    assert ok(driver, "plugin:window|title") == "BRINDLEWAX"
    assert ok(driver, "plugin:window|get_all_windows") == ["main"]
    wait_for(lambda: ok(driver, "plugin:window|is_fullscreen"), what="full screen")
    wait_for(lambda: ok(driver, "plugin:window|inner_size") == size_of(width, height), what="the screen's size")
    assert ok(driver, "plugin:window|outer_position") == {"x": 0, "y": 0}
    assert ok(driver, "plugin:window|scale_factor") == 1
    assert ok(driver, "plugin:window|is_resizable") is True
    assert ok(driver, "plugin:window|is_visible") is True
    assert ok(driver, "plugin:window|theme") in ("light", "dark")
    screen = {"x": 0, "y": 0}
    monitors = ok(driver, "plugin:window|available_monitors")
    assert len(monitors) == 1
    monitor = monitors[0]
    assert monitor["size"] == size_of(width, height)
    assert monitor["position"] == screen
    assert monitor["workArea"] == {"position": screen, "size": size_of(width, height)}
    assert monitor["scaleFactor"] == 1
    assert monitor["name"] is None or isinstance(monitor["name"], str)
    assert ok(driver, "plugin:window|primary_monitor") == monitor
    assert ok(driver, "plugin:window|current_monitor") == monitor
    assert ok(driver, "plugin:window|monitor_from_point", {"x": width - 1, "y": 0}) == monitor
    assert ok(driver, "plugin:window|monitor_from_point", {"x": width, "y": 0}) is None
    cursor = ok(driver, "plugin:window|cursor_position")
    assert 0 <= cursor["x"] <= width and 0 <= cursor["y"] <= height
    assert invoke(driver, "plugin:window|title", {"label": "other"}) == ["err", "window not found"]


def test_the_web_view_fills_its_window(driver):
    open_local(driver)
    width, height = screen_size()
    assert ok(driver, "plugin:webview|get_all_webviews") == [{"label": "main", "windowLabel": "main"}]
    wait_for(lambda: ok(driver, "plugin:webview|webview_size") == size_of(width, height), what="the web view's size")
    assert ok(driver, "plugin:webview|webview_position") == {"x": 0, "y": 0}
    assert ok(driver, "plugin:webview|internal_toggle_devtools") is None
    assert invoke(driver, "plugin:webview|webview_size", {"label": "x"}) == ["err", "webview not found"]


def test_toggle_maximize_twice_puts_the_full_screen_window_back(driver):
    open_local(driver)
    width, height = screen_size()
    wait_for(lambda: ok(driver, "plugin:window|is_fullscreen"), what="full screen")
    wait_for(lambda: ok(driver, "plugin:window|inner_size") == size_of(width, height), what="the screen's size")
    assert ok(driver, "plugin:window|is_maximized") is False
    # The window manager maximizes no full-screen window: the window leaves full
    # screen for the maximized state.
    assert ok(driver, "plugin:window|internal_toggle_maximize") is None
    wait_for(lambda: ok(driver, "plugin:window|is_maximized"), what="the maximized window")
    assert ok(driver, "plugin:window|is_fullscreen") is False
    # Restoring goes back to where the window was: full screen, at the screen's size.
    assert ok(driver, "plugin:window|internal_toggle_maximize") is None
    wait_for(lambda: ok(driver, "plugin:window|is_fullscreen"), what="full screen again")
    wait_for(lambda: ok(driver, "plugin:window|inner_size") == size_of(width, height), what="the screen's size again")
    assert ok(driver, "plugin:window|is_maximized") is False


@pytest.fixture
def double_scale(monkeypatch):
    monkeypatch.setenv("GDK_SCALE", "2")


@pytest.mark.usefixtures("double_scale")
def test_sizes_are_physical_pixels_on_a_scaled_window(driver):
    open_local(driver)
    width, height = screen_size()
    assert ok(driver, "plugin:window|scale_factor") == 2
    wait_for(lambda: ok(driver, "plugin:window|inner_size") == size_of(width, height), what="the screen's size")
    wait_for(lambda: ok(driver, "plugin:webview|webview_size") == size_of(width, height), what="the web view's size")
    [monitor] = ok(driver, "plugin:window|available_monitors")
    assert monitor["size"] == size_of(width, height)
    assert monitor["scaleFactor"] == 2


def test_an_image_gives_back_its_pixels_byte_for_byte(driver):
    open_local(driver)
    pixels = [(i * 7 + i // 256) % 256 for i in range(64 * 64 * 4)]
    rid = ok(driver, "plugin:image|new", {"rgba": pixels, "width": 64, "height": 64})
    assert ok(driver, "plugin:image|rgba", {"rid": rid}) == {"bytes": pixels}
    assert ok(driver, "plugin:image|size", {"rid": rid}) == size_of(64, 64)
    status, error = invoke(driver, "plugin:image|new", {"rgba": pixels, "width": 64, "height": 63})
    assert status == "err" and "16128" in error
    assert invoke(driver, "plugin:image|from_bytes", {"bytes": [1, 2]}) == [
        "err", "decoding encoded images is not available"]
    assert ok(driver, "plugin:resources|close", {"rid": rid}) is None
    assert invoke(driver, "plugin:image|size", {"rid": rid}) == ["err", f"The resource id {rid} is invalid."]


def test_the_tray_family_is_unknown_even_to_a_local_page(driver):
    open_local(driver)
    assert invoke(driver, "plugin:tray|new", {}) == ["err", "plugin tray not found"]


def test_the_hosted_page_is_refused_the_window_family(driver):
    wait_for_hosted(driver)
    assert invoke(driver, "plugin:window|title") == ["err", "Command plugin:window|title not allowed by ACL"]


NESTED = {
    "id": "root",
    "items": [
        {"id": "file", "text": "File", "items": [
            {"id": "save", "text": "Save", "accelerator": "CmdOrCtrl+S"},
            {"item": "Separator"},
            {"id": "auto", "text": "Autosave", "checked": True},
        ]},
        {"id": "edit", "text": "Edit", "items": [{"item": "Copy"}, {"item": "SelectAll"}]},
    ],
}


def channel(driver):
    """A page callback whose messages collect in window.menuMessages; its channel value."""
    return driver.execute_script("""
        window.menuMessages = [];
        const id = window.__BRIDGE_INTERNALS__.transformCallback(m => window.menuMessages.push(m));
        return '__CHANNEL__:' + id;
    """)


def messages(driver):
    return driver.execute_script("return window.menuMessages.filter(m => !m.end).map(m => m.message)")


def test_a_nested_menu_is_listed_back_and_its_items_change(driver):
    open_local(driver)
    root = ok(driver, "plugin:menu|new", {"kind": "Menu", "options": NESTED})
    assert root["id"] == "root"
    items = ok(driver, "plugin:menu|items", {"rid": root["rid"], "kind": "Menu"})
    assert [(i["id"], i["kind"]) for i in items] == [("file", "Submenu"), ("edit", "Submenu")]
    file_items = ok(driver, "plugin:menu|items", {"rid": items[0]["rid"], "kind": "Submenu"})
    assert [i["kind"] for i in file_items] == ["MenuItem", "Predefined", "Check"]
    save = {"rid": file_items[0]["rid"], "kind": "MenuItem"}
    ok(driver, "plugin:menu|set_text", {**save, "text": "Save As"})
    assert ok(driver, "plugin:menu|text", save) == "Save As"
    ok(driver, "plugin:menu|set_enabled", {**save, "enabled": False})
    assert ok(driver, "plugin:menu|is_enabled", save) is False
    auto = {"rid": file_items[2]["rid"]}
    ok(driver, "plugin:menu|set_checked", {**auto, "checked": False})
    assert ok(driver, "plugin:menu|is_checked", auto) is False
    assert invoke(driver, "plugin:menu|text", {"rid": root["rid"], "kind": "Menu"}) == [
        "err", "unexpected menu item kind"]


def popup_windows():
    out = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", "brindlewax"],
                         capture_output=True, text=True)
    return set(out.stdout.split())


def test_a_popup_item_clicked_with_the_pointer_reaches_its_handler(driver):
    open_local(driver)
    handler = channel(driver)
    menu = ok(driver, "plugin:menu|new", {"kind": "Menu", "options": {
        "items": [{"id": "first", "text": "First item", "handler": handler},
                  {"id": "second", "text": "Second item"}]}})
    before = popup_windows()
    assert ok(driver, "plugin:menu|popup", {"rid": menu["rid"], "kind": "Menu", "at": {"x": 200, "y": 200}}) is None
    wait_for(lambda: popup_windows() - before, what="the popup menu")
    subprocess.run(["xdotool", "mousemove", "240", "212", "click", "1"], check=True)
    wait_for(lambda: messages(driver) == ["first"], what="the item's id on the handler channel")


def test_a_window_menu_accelerator_pressed_in_the_page_reaches_its_handler(driver):
    open_local(driver)
    handler = channel(driver)
    menu = ok(driver, "plugin:menu|new", {"kind": "Menu", "options": {"items": [
        {"id": "file", "text": "File", "items": [
            {"id": "save", "text": "Save", "accelerator": "CmdOrCtrl+Shift+S", "handler": handler},
            {"id": "next", "text": "Next", "accelerator": "Alt+PageDown", "handler": handler},
        ]}]}})
    assert ok(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}) is None
    for keys, expected in (("ctrl+shift+s", ["save"]), ("alt+Next", ["save", "next"])):
        subprocess.run(["xdotool", "key", "--clearmodifiers", keys], check=True)
        wait_for(lambda: messages(driver) == expected, what=f"the item of {keys} on the handler channel")


def test_a_window_menu_bar_shrinks_the_web_view_by_its_height(driver):
    open_local(driver)
    width, height = screen_size()
    wait_for(lambda: ok(driver, "plugin:webview|webview_size") == {"width": width, "height": height},
             what="the full-screen web view")
    listen(driver, "bridge://resize", {"kind": "Window", "label": "main"})
    menu = ok(driver, "plugin:menu|new", {"kind": "Menu", "options": NESTED})
    assert ok(driver, "plugin:menu|set_as_window_menu", {"rid": menu["rid"]}) is None
    size = wait_for(lambda: (lambda s: s if s["height"] < height else None)(ok(driver, "plugin:webview|webview_size")),
                    what="the smaller web view")
    bar = height - size["height"]
    assert size["width"] == width and 10 <= bar <= 80
    assert ok(driver, "plugin:window|inner_size") == size
    assert ok(driver, "plugin:webview|webview_position") == {"x": 0, "y": 0}
    wait_for(lambda: [e["payload"] for e in received(driver, "bridge://resize", {"kind": "Window", "label": "main"})][-1:]
             == [size], what="the resize event")
