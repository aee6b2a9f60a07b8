#!/usr/bin/python3
# Reads a program's accessibility tree over AT-SPI, as a screen reader does.
#   accessible_tree.py tree PID OUT    writes the nodes, one JSON object a line
#   accessible_tree.py listen PID OUT  writes "ready", then the text of each
#                                      announcement the program makes (for 60 s):
#                                      a notification that appears, which is
#                                      what Orca speaks
import json
import sys

import pyatspi
from gi.repository import GLib


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for app in desktop:
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def walk(node, path, out):
    try:
        states = node.getState()
        record = {
            "path": path,
            "role": node.getRoleName(),
            "name": node.name or "",
            "showing": states.contains(pyatspi.STATE_SHOWING),
            "editable": states.contains(pyatspi.STATE_EDITABLE),
            "selectable": states.contains(pyatspi.STATE_SELECTABLE),
            "selected": states.contains(pyatspi.STATE_SELECTED),
        }
        if record["editable"]:
            record["text"] = node.queryText().getText(0, -1)
        try:
            record["selectedChildren"] = node.querySelection().nSelectedChildren
        except NotImplementedError:
            pass
    except Exception as error:  # a node that went away while walking
        print("skipped", path, error, file=sys.stderr)
        return
    out.write(json.dumps(record, ensure_ascii=False) + "\n")
    for index in range(node.childCount):
        child = node.getChildAtIndex(index)
        if child is not None:
            walk(child, path + "/" + str(index), out)


def tree(pid, path):
    app = application(pid)
    if app is None:
        sys.exit("no application with process id %d on the accessibility bus" % pid)
    with open(path, "w", encoding="utf-8") as out:
        walk(app, "", out)


def listen(pid, path):
    out = open(path, "w", encoding="utf-8")

    def heard(event):
        try:
            if event.host_application.get_process_id() != pid or not event.detail1:
                return
            if event.source.getRole() != pyatspi.ROLE_NOTIFICATION:
                return
            text = event.source.name
        except Exception:
            return
        out.write(json.dumps({"announcement": text}, ensure_ascii=False) + "\n")
        out.flush()

    pyatspi.Registry.registerEventListener(heard, "object:state-changed:showing")
    out.write(json.dumps({"ready": True}) + "\n")
    out.flush()
    GLib.timeout_add_seconds(60, lambda: pyatspi.Registry.stop())
    pyatspi.Registry.start()


if __name__ == "__main__":
    mode, pid, path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    (tree if mode == "tree" else listen)(pid, path)
