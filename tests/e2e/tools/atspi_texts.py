"""Prints, as JSON, every text that the accessibility bus shows for the
application with the process id given as the argument: the names of its
widgets (windows, dialogs, buttons, labels, menu items, tooltips are not
there) and the text of its web pages, in tree order. Runs as a program of its
own for the reason atspi_tree.py gives."""
import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def texts(node, depth=0):
    found = []
    if depth > 40:
        return found
    name = node.get_name()
    role = node.get_role_name()
    if name:
        found.append({"role": role, "text": name})
    try:
        text = node.get_text_iface()
    except Exception:
        text = None
    if text is not None:
        content = Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))
        content = content.replace("\ufffc", "").strip()
        if content and content != name:
            found.append({"role": role, "text": content})
    for i in range(node.get_child_count()):
        child = node.get_child_at_index(i)
        if child is not None:
            found += texts(child, depth + 1)
    return found


pid = int(sys.argv[1])
desktop = Atspi.get_desktop(0)
out = []
for i in range(desktop.get_child_count()):
    app = desktop.get_child_at_index(i)
    if app is not None and app.get_process_id() == pid:
        out = texts(app)
print(json.dumps(out, ensure_ascii=False))
