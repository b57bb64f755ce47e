#!/usr/bin/env python3
"""The site window as a screen reader or a script sees it on the desktop's accessibility bus.

Runs the real pairvane-site-gui against a lab of pairvane-emulator terminals (one of which refuses
a write), on a desktop session of its own (atspi_session.py), and works it as a screen reader
user would: it finds every control by the name a script relies on, types the lab's range into
"Address range", presses "Discover", and walks the table "Terminals" through its table interface,
header by header, row by row and cell by cell. It checks that every control is named, that the
table holds exactly the lab's terminals in numerical address order with every identity cell
readable, that the progress bar's words reach a screen reader, that two rows checked and made
Master by keyboard read so and rename "Apply to N checked", that the apply's question is a dialog
with its words and named buttons, and that after the run the rows read "done" and the refusal,
and "Retry failed (1)" names the refused terminal's count.

Usage: site_window_tree_test.py PAIRVANE_SITE_GUI PAIRVANE_EMULATOR
"""

import ipaddress
import os
import sys

from atspi_session import (CONTROL_ROLES, TestFailure, application_of, import_pyatspi, log, walk,
                           main as run_main, pump_for, start_desktop, start_emulator, start_qt_program, wait_until)

# 127.79.4.x is this test's block of the tests' reserved addresses
# (tests/support/reserved_addresses.h). Twelve terminals: .10 to .12 sort after .9 only when the
# table sorts addresses as numbers.
LAB_FIRST = "127.79.4.1"
LAB_LAST = "127.79.4.12"
LAB = [str(ipaddress.IPv4Address(LAB_FIRST) + i) for i in range(12)]
WINDOW_TITLE = "Pairvane Site"
SPACE_KEYSYM = 0x20
M_KEYSYM = 0x6d
CONTROL_MASK = 1 << 2  # X's ControlMask
WHOLE_TEST_SECONDS = 120.0

# The controls a script finds by name: (role, name). The buttons are named by their captions, the
# counts in them as they stand before anything is checked or has failed.
NAMED_CONTROLS = [
    ("text", "Address range"),
    ("push button", "Discover"),
    ("push button", "Stop"),
    ("progress bar", "Progress"),
    ("push button", "Open inventory..."),
    ("push button", "Save inventory..."),
    ("text", "Search"),
    ("table", "Terminals"),
    ("spin button", "Terminals at once"),
    ("push button", "Apply to 0 checked"),
    ("push button", "Retry failed (0)"),
    ("push button", "Restart"),
    ("push button", "Restore..."),
    ("push button", "Export report..."),
]
# The filter chips: checkable, so reported as check boxes or toggle buttons.
FILTER_CHIPS = ["All", "Differs", "Failed", "Unreachable"]
CHIP_ROLES = {"check box", "toggle button"}

# The table's columns, as a screen reader announces them.
COLUMNS = ["Checked", "Address", "Serial number", "Product", "Firmware", "Role", "Profile",
           "State", "Last seen", "Backup"]
# The cells every discovered terminal has something in once its profile is read.
FILLED_COLUMNS = ["Address", "Serial number", "Product", "Firmware", "Profile", "Last seen"]
# What a screen reader hears for a cell that shows nothing, by column: a row reads as a whole.
EMPTY_CELL_TEXTS = {"", "none", "unknown", "no role chosen", "nothing run", "never seen",
                    "no backup"}
# A row's state while the window is still at its terminal.
RUNNING_STATES = {"queued", "reading", "backing up", "writing", "verifying", "restarting"}

def shown(path):
    return " > ".join(f"{role} {name!r}" for role, name in path)


def start_lab(emulator, workdir):
    # The second terminal refuses one write of the Master profile.
    start_emulator(emulator, ["--lab", f"{LAB_FIRST}-{LAB_LAST}",
                              "--state-dir", os.path.join(workdir, "lab"),
                              "--faults-at", f"{LAB[1]}=--reject-write AntiPassbackOn"],
                   workdir, [f"listening on {address}:4370" for address in LAB])


def press(button):
    """Presses `button` through its action, as a screen reader or a switch does."""
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    index = next((i for i, n in enumerate(names) if n.lower() in ("press", "click")), None)
    if index is None:
        raise TestFailure(f"{button.name!r} has no press action: {names}")
    action.doAction(index)


def table_rows(table_interface, columns):
    """The table's rows as lists of cell names, in the order the table shows them."""
    def name(r, c):
        cell = table_interface.getAccessibleAt(r, c)
        return cell.name if cell is not None else None

    return [[name(r, c) for c in range(columns)] for r in range(table_interface.nRows)]


def run(workdir, site_gui, emulator):
    env = start_desktop(workdir, "1280x800x24")
    pyatspi, _ = import_pyatspi()
    start_lab(emulator, workdir)

    # A home of its own: no remembered range, inventory or columns from anyone's earlier run, and
    # the runs folder inside the work folder.
    home = os.path.join(workdir, "home")
    os.mkdir(home)
    window = start_qt_program("pairvane-site-gui", [site_gui], env, workdir, {
        "HOME": home, "XDG_CONFIG_HOME": os.path.join(home, "config"),
        "XDG_DATA_HOME": os.path.join(home, "data")})
    pump = pump_for(window, "pairvane-site-gui")
    app = application_of(window, "pairvane-site-gui", pump)
    frame = wait_until("the window's frame", lambda: next(
        (c for c in app if c is not None and c.getRoleName() == "frame"), None), pump=pump)
    if frame.name != WINDOW_TITLE:
        raise TestFailure(f"the window is titled {frame.name!r}, not {WINDOW_TITLE!r}")

    def control(role, name):
        return pyatspi.findDescendant(frame, lambda a: a.getRoleName() == role and a.name == name)

    # Every control a script relies on, by its role and name; every other control named too.
    problems = []
    wait_until("the window's controls", lambda: control("push button", "Discover"), pump=pump)
    for role, name in NAMED_CONTROLS:
        if control(role, name) is None:
            problems.append(f"no {role} named {name!r}")
    for name in FILTER_CHIPS:
        if pyatspi.findDescendant(frame, lambda a: a.name == name
                                  and a.getRoleName() in CHIP_ROLES) is None:
            problems.append(f"no filter chip named {name!r}")
    for node, path in walk(frame, into_tables=False):
        role = node.getRoleName()
        if role in CONTROL_ROLES and not node.name:
            problems.append(f"an unnamed control: {shown(path)}")
        if role in ("frame", "window", "dialog"):
            problems.append(f"a {role} inside the window: {shown(path)}")
    if problems:
        raise TestFailure("; ".join(problems))
    log("every control named")

    # The lab's range, typed through the field's editable text, and Discover pressed.
    range_field = control("text", "Address range")
    lab_range = f"{LAB_FIRST}-{LAB_LAST}"
    range_field.queryEditableText().setTextContents(lab_range)
    wait_until(f"the range field showing {lab_range}",
               lambda: range_field.queryText().getText(0, -1) == lab_range, seconds=5, pump=pump)
    press(control("push button", "Discover"))
    log(f"discovering {lab_range}")

    # The table, walked through its table interface once every terminal's profile is read.
    table = control("table", "Terminals").queryTable()
    # What a screen reader announces for a column when it walks the table.
    headers = [table.getColumnDescription(c) for c in range(table.nColumns)]
    if headers != COLUMNS:
        raise TestFailure(f"the table's column headers read {headers}, not {COLUMNS}")
    column = {name: i for i, name in enumerate(COLUMNS)}

    def all_read():
        rows = table_rows(table, len(COLUMNS))
        unread = EMPTY_CELL_TEXTS | {None, "not read"}
        if len(rows) == len(LAB) and all(row[column["Profile"]] not in unread
                                         and row[column["State"]] not in RUNNING_STATES
                                         for row in rows):
            return rows
        return None

    try:
        rows = wait_until("every lab terminal in the table with its profile read", all_read,
                          seconds=30, pump=pump)
    except TestFailure:
        for row in table_rows(table, len(COLUMNS)):
            log(" | ".join(cell or "" for cell in row))
        raise
    for row in rows:
        log(" | ".join(cell or "" for cell in row))

    # What the progress bar shows in words, and not only as a fraction, reaches a screen reader:
    # the profiles read of the terminals found.
    progress = control("progress bar", "Progress")
    said = wait_until("the progress bar's words for the profiles read",
                      lambda: f"{len(LAB)} of {len(LAB)}" in progress.description
                      and progress.description, seconds=5, pump=pump)
    log(f"the progress bar says {said!r}")

    addresses = [row[column["Address"]] for row in rows]
    if addresses != LAB:
        raise TestFailure(f"the table reads the addresses {addresses}, not the lab's {LAB} in "
                          "numerical order")
    for row in rows:
        empty = [name for name in FILLED_COLUMNS
                 if row[column[name]] in EMPTY_CELL_TEXTS | {None}]
        if empty:
            raise TestFailure(f"the row of {row[column['Address']]} reads nothing in {empty}")
        if row[column["Checked"]] != "not checked":
            raise TestFailure(f"the check box of {row[column['Address']]} reads "
                              f"{row[column['Checked']]!r}, not 'not checked'")
    serials = {row[column["Serial number"]] for row in rows}
    if len(serials) != len(LAB):
        raise TestFailure(f"the table reads {len(serials)} serial numbers for {len(LAB)} "
                          "terminals")

    # Two rows checked and made Master as a keyboard user does it: Space and Ctrl+M on the
    # selected row. A row is selected by a click on its address cell, where the bus says the cell
    # is: that also makes the window the active one, which on a desktop of its own without a
    # window manager nothing else does. The check box then reads "checked", the role cell
    # "Master", the profile what differs from it, and the Apply button is renamed with the
    # count, as its caption is.
    terminals = control("table", "Terminals")

    def check_as_master(row):
        address_cell = table.getAccessibleAt(row, column["Address"])
        extents = address_cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        if extents.width <= 0 or extents.height <= 0:
            raise TestFailure(f"the address cell of row {row} has no place on screen: {extents}")
        pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                            extents.y + extents.height // 2, pyatspi.MOUSE_B1C)
        wait_until(f"row {row} selected and the table focused",
                   lambda: list(table.getSelectedRows()) == [row]
                   and terminals.getState().contains(pyatspi.STATE_FOCUSED), seconds=5,
                   pump=pump)
        pyatspi.Registry.generateKeyboardEvent(SPACE_KEYSYM, None, pyatspi.KEY_SYM)
        # Ctrl+M: the Control modifier held while the key is typed.
        pyatspi.Registry.generateKeyboardEvent(CONTROL_MASK, None, pyatspi.KEY_LOCKMODIFIERS)
        pyatspi.Registry.generateKeyboardEvent(M_KEYSYM, None, pyatspi.KEY_SYM)
        pyatspi.Registry.generateKeyboardEvent(CONTROL_MASK, None, pyatspi.KEY_UNLOCKMODIFIERS)
        wait_until(f"row {row} reading 'checked' and 'Master' "
                   f"({[table.getAccessibleAt(row, c).name for c in range(len(COLUMNS))]})",
                   lambda: table.getAccessibleAt(row, column["Checked"]).name == "checked"
                   and table.getAccessibleAt(row, column["Role"]).name == "Master",
                   seconds=5, pump=pump)
        profile = table.getAccessibleAt(row, column["Profile"]).name
        if not profile.startswith("differs: "):
            raise TestFailure(f"a factory-set terminal made Master reads {profile!r} as its "
                              "profile, not what differs")

    check_as_master(0)
    wait_until("a button named 'Apply to 1 checked'",
               lambda: control("push button", "Apply to 1 checked"), seconds=5, pump=pump)
    if control("push button", "Apply to 0 checked") is not None:
        raise TestFailure("'Apply to 0 checked' is still there beside 'Apply to 1 checked'")
    check_as_master(1)
    apply = wait_until("a button named 'Apply to 2 checked'",
                       lambda: control("push button", "Apply to 2 checked"), seconds=5, pump=pump)
    log("two rows read 'checked' and 'Master', and the button 'Apply to 2 checked'")

    # Apply asks once, in a dialog a screen reader reads and answers: its question in words,
    # its buttons named.
    press(apply)

    def question():
        for top in app:
            if top is not None and top.getRoleName() in ("dialog", "alert"):
                yes = pyatspi.findDescendant(
                    top, lambda a: a.getRoleName() == "push button" and a.name == "Yes")
                no = pyatspi.findDescendant(
                    top, lambda a: a.getRoleName() == "push button" and a.name == "No")
                words = [a.name for a in pyatspi.findAllDescendants(
                    top, lambda a: a.getRoleName() == "label") if a.name]
                if yes is not None and no is not None and words:
                    return top, yes, words
        return None

    dialog, yes, words = wait_until("the apply's question as a dialog with Yes and No",
                                    question, seconds=10, pump=pump)
    log(f"the question ({dialog.getRoleName()} {dialog.name!r}): {words}")
    if not any("2" in w for w in words):
        raise TestFailure(f"the question does not say how many terminals it writes: {words}")
    press(yes)

    # The run's outcome, read from the table and the buttons: the refused write is no success.
    def finished():
        states = [table.getAccessibleAt(r, column["State"]).name for r in (0, 1)]
        return states if not any(s in RUNNING_STATES | EMPTY_CELL_TEXTS for s in states) else None

    states = wait_until("both rows finished", finished, seconds=30, pump=pump)
    log(f"the rows' states: {states}")
    if states[0] != "done":
        raise TestFailure(f"{LAB[0]} reads {states[0]!r}, not 'done'")
    if not states[1].startswith("refused by terminal"):
        raise TestFailure(f"{LAB[1]}, which refuses a write, reads {states[1]!r}")
    wait_until("a button named 'Retry failed (1)'",
               lambda: control("push button", "Retry failed (1)"), seconds=5, pump=pump)
    log("the refused terminal is counted for 'Retry failed (1)'")


def main():
    return run_main(run, 2, __doc__,
                    "every control named, the lab's rows and cells read through the table, an "
                    "apply worked and read through the bus",
                    ["pairvane-site-gui.log", "emulator.log"], WHOLE_TEST_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
