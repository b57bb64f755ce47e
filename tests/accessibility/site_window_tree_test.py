#!/usr/bin/env python3
"""The site window as a screen reader or a script sees it on the desktop's accessibility bus.

Runs the real pairvane-site-gui against a lab of pairvane-emulator terminals, on a desktop
session of its own (atspi_session.py), and drives it only through AT-SPI: it finds every control
by the name a script relies on, types the lab's range into "Address range", presses "Discover",
and then walks the table "Terminals" through its table interface, header by header, row by row
and cell by cell, as assistive technology does. It checks that every control is named, that the
table holds exactly the lab's terminals in numerical address order with every identity cell
readable, that a row's check box reads "not checked" and then "checked" once it is toggled
through the accessibility bus, and that "Apply to N checked" is renamed with N.

Usage: site_window_tree_test.py PAIRVANE_SITE_GUI PAIRVANE_EMULATOR
"""

import ipaddress
import os
import sys

from atspi_session import (TestFailure, application_of, import_pyatspi, log, main as run_main,
                           pump_for, start_desktop, start_emulator, start_qt_program, wait_until)

# 127.79.4.x is this test's block of the tests' reserved addresses
# (tests/support/reserved_addresses.h). Twelve terminals: .10 to .12 sort after .9 only when the
# table sorts addresses as numbers.
LAB_FIRST = "127.79.4.1"
LAB_LAST = "127.79.4.12"
LAB = [str(ipaddress.IPv4Address(LAB_FIRST) + i) for i in range(12)]
WINDOW_TITLE = "Pairvane Site"
SPACE_KEYSYM = 0x20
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
# A row's state while the window is still at its terminal.
RUNNING_STATES = {"queued", "reading", "backing up", "writing", "verifying", "restarting"}

# The roles of what a person operates: each must carry a name. Scroll bars are left out: they
# belong to the named area they scroll. The table's cells are checked through the table.
CONTROL_ROLES = {"push button", "toggle button", "radio button", "check box", "text",
                 "password text", "combo box", "spin button", "slider", "table", "tree table",
                 "list", "list box", "page tab", "menu item", "progress bar"}


def walk(accessible, path=()):
    """Every node under `accessible` with its path of (role, name), not into the table's cells."""
    for child in accessible:
        if child is None:
            continue
        here = path + ((child.getRoleName(), child.name),)
        yield child, here
        if child.getRoleName() != "table":
            yield from walk(child, here)


def shown(path):
    return " > ".join(f"{role} {name!r}" for role, name in path)


def start_lab(emulator, workdir):
    start_emulator(emulator, ["--lab", f"{LAB_FIRST}-{LAB_LAST}",
                              "--state-dir", os.path.join(workdir, "lab")],
                   workdir, [f"listening on {address}:4370" for address in LAB])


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
    for node, path in walk(frame):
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
    discover = control("push button", "Discover")
    action = discover.queryAction()
    press = next(i for i in range(action.nActions)
                 if action.getName(i).lower() in ("press", "click"))
    action.doAction(press)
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
        if len(rows) == len(LAB) and all(row[column["Profile"]] not in (None, "", "not read")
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

    addresses = [row[column["Address"]] for row in rows]
    if addresses != LAB:
        raise TestFailure(f"the table reads the addresses {addresses}, not the lab's {LAB} in "
                          "numerical order")
    for row in rows:
        # "none" is what a screen reader hears for an empty cell.
        empty = [name for name in FILLED_COLUMNS if row[column[name]] in (None, "", "none")]
        if empty:
            raise TestFailure(f"the row of {row[column['Address']]} reads nothing in {empty}")
        if row[column["Checked"]] != "not checked":
            raise TestFailure(f"the check box of {row[column['Address']]} reads "
                              f"{row[column['Checked']]!r}, not 'not checked'")
    serials = {row[column["Serial number"]] for row in rows}
    if len(serials) != len(LAB):
        raise TestFailure(f"the table reads {len(serials)} serial numbers for {len(LAB)} "
                          "terminals")

    # A row checked as a keyboard user does it: Space on the selected row. The row is selected
    # by a click on its address cell, where the bus says the cell is: that also makes the window
    # the active one, which on a desktop of its own without a window manager nothing else does.
    # The check box then reads "checked", and the Apply button is renamed with the count, as its
    # caption is.
    address_cell = table.getAccessibleAt(0, column["Address"])
    extents = address_cell.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    if extents.width <= 0 or extents.height <= 0:
        raise TestFailure(f"the first row's address cell has no place on screen: {extents}")
    pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2,
                                        extents.y + extents.height // 2, pyatspi.MOUSE_B1C)
    terminals = control("table", "Terminals")
    wait_until("the first row selected and the table focused",
               lambda: list(table.getSelectedRows()) == [0]
               and terminals.getState().contains(pyatspi.STATE_FOCUSED), seconds=5, pump=pump)
    pyatspi.Registry.generateKeyboardEvent(SPACE_KEYSYM, None, pyatspi.KEY_SYM)
    wait_until("the first row's check box reading 'checked'",
               lambda: table.getAccessibleAt(0, column["Checked"]).name == "checked",
               seconds=5, pump=pump)
    wait_until("a button named 'Apply to 1 checked'",
               lambda: control("push button", "Apply to 1 checked"), seconds=5, pump=pump)
    if control("push button", "Apply to 0 checked") is not None:
        raise TestFailure("'Apply to 0 checked' is still there beside 'Apply to 1 checked'")
    log("the first row reads 'checked', and the button 'Apply to 1 checked'")


def main():
    return run_main(run, 2, __doc__,
                    "every control named, the lab's rows and cells readable through the table",
                    ["pairvane-site-gui.log", "emulator.log"], WHOLE_TEST_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
