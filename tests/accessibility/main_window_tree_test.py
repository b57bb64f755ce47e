#!/usr/bin/env python3
"""The main window's whole accessible tree, as a screen reader walks it on the desktop's bus.

Runs the real pairvane on a desktop session of its own (atspi_session.py) and checks that the
window is one frame, that every control in it is named and has the role of what it is, that the
address entry is a named group of its four parts (not a second frame inside the window), that the
two role buttons are grouped under "Role", and that the "IP :" caption labels the address entry.
No terminal is dialled: the window is only read.

Usage: main_window_tree_test.py PAIRVANE
"""

import sys

from atspi_session import (CONTROL_ROLES, TestFailure, application_of, import_pyatspi, log, walk,
                           main as run_main, pump_for, start_desktop, start_qt_program, wait_until)

WINDOW_TITLE = "Tallygate - Pairvane"
WHOLE_TEST_SECONDS = 60.0

# What the window holds, child by child under the frame: (role, name, children as (role, name)),
# the children given only for the groups.
EXPECTED_CHILDREN = [
    ("label", "IP :", None),
    ("push button", "Connect", None),
    ("text", "Activity log", None),
    ("panel", "Role", [("radio button", "Master"), ("radio button", "Slave")]),
    ("panel", "IP address", [("text", "IP address, part 1"), ("label", "."),
                             ("text", "IP address, part 2"), ("label", "."),
                             ("text", "IP address, part 3"), ("label", "."),
                             ("text", "IP address, part 4")]),
]

def shown(path):
    return " > ".join(f"{role} {name!r}" for role, name in path)


def run(workdir, pairvane):
    env = start_desktop(workdir)
    pyatspi, _ = import_pyatspi()
    window = start_qt_program("pairvane", [pairvane], env, workdir)
    pump = pump_for(window, "pairvane")
    app = application_of(window, "pairvane", pump)

    # The window is the application's one top-level frame, titled as on screen.
    frame = wait_until("the window's frame", lambda: app.childCount == 1 and app[0] is not None
                       and app[0].childCount == len(EXPECTED_CHILDREN) and app[0], pump=pump)
    if (frame.getRoleName(), frame.name) != ("frame", WINDOW_TITLE):
        raise TestFailure(f"the window is reported as {frame.getRoleName()} {frame.name!r}, "
                          f"not frame {WINDOW_TITLE!r}")

    problems = []
    children = [c for c in frame]
    for child, (role, name, grandchildren) in zip(children, EXPECTED_CHILDREN):
        got = (child.getRoleName(), child.name)
        if got != (role, name):
            problems.append(f"the window holds {got[0]} {got[1]!r} where {role} {name!r} "
                            "was expected")
            continue
        if grandchildren is not None:
            inside = [(c.getRoleName(), c.name) for c in child]
            if inside != grandchildren:
                problems.append(f"{role} {name!r} holds {inside}, not {grandchildren}")

    for node, path in walk(frame):
        role = node.getRoleName()
        if role in CONTROL_ROLES and not node.name:
            problems.append(f"an unnamed control: {shown(path)}")
        # A window inside the window is what a screen reader announced for the address entry.
        if role in ("frame", "window", "dialog"):
            problems.append(f"a {role} inside the window: {shown(path)}")

    # The caption "IP :" says what the entry is for: it is the label of the address group.
    label = children[0]
    targets = [relation.getTarget(i) for relation in label.getRelationSet()
               if relation.getRelationType() == pyatspi.RELATION_LABEL_FOR
               for i in range(relation.getNTargets())]
    if not any(t is not None and t.name == "IP address" for t in targets):
        problems.append(f"'IP :' labels {[t.name for t in targets if t is not None]}, "
                        "not the address entry")

    for node, path in walk(frame):
        log(shown(path))
    if problems:
        raise TestFailure("; ".join(problems))


def main():
    return run_main(run, 1, __doc__,
                    "the window is one frame, every control in it named, the groups as such",
                    ["pairvane.log"], WHOLE_TEST_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
