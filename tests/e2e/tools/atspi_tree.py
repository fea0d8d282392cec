"""Prints what the accessibility bus shows, as JSON: each application's name
and process id, and the names of the menu items it shows. Runs as a program of
its own, because the AT-SPI client library keeps the first bus it finds for
the life of the process, and each test has a bus of its own."""
import json

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

MENU_ITEMS = ("menu item", "check menu item", "radio menu item")


def menu_items(node, depth=0):
    found = []
    for i in range(node.get_child_count() if depth < 12 else 0):
        child = node.get_child_at_index(i)
        if child is None:
            continue
        role = child.get_role_name()
        if role in MENU_ITEMS:
            found.append(child.get_name())
        if role in ("window", "menu", "frame", "panel", "filler"):
            found += menu_items(child, depth + 1)
    return found


desktop = Atspi.get_desktop(0)
apps = []
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None:
        apps.append({"name": app.get_name(), "pid": app.get_process_id(), "menu_items": menu_items(app)})
print(json.dumps(apps))
