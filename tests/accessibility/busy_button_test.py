#!/usr/bin/env python3
"""The window's action button, as assistive technology sees it over the desktop's accessibility bus.

Runs the real pairvane against a slow pairvane-emulator, drives the window only through AT-SPI (as
a screen reader or a switch user would) and checks that while a connect runs the button is reported
busy and not enabled, that it is told so when that changes, and that it is ready again, captioned
"Update", once the report is in.

Qt's offscreen platform does not register with AT-SPI (only a desktop platform brings its bridge),
so the window runs on an X server of its own (Xvfb), with a session bus of its own, on which
at-spi2-core's launcher starts the accessibility bus before the program starts. Every wait is
bounded, and every process started here is stopped by its id whatever happens.

Usage: busy_button_test.py PAIRVANE PAIRVANE_EMULATOR
Needs Debian's xvfb, dbus, at-spi2-core and python3-pyatspi (scripts/install-deps.sh).
"""

import sys
import time

from atspi_session import (TestFailure, application_of, import_pyatspi, log,
                           main as run_main, pump_for, start_desktop, start_emulator,
                           start_qt_program, wait_until)

# 127.77.7.x is this test's block of the tests' reserved addresses
# (tests/support/reserved_addresses.h).
TERMINAL_ADDRESS = "127.77.7.1"
TERMINAL_PORT = 4370
TERMINAL_DELAY_MS = 150
REPORT_LINES = 16
# The whole test, whatever hangs: each wait is bounded, and this bounds the calls between them.
WHOLE_TEST_SECONDS = 100.0


def start_terminal(emulator, workdir):
    start_emulator(emulator, ["--listen", f"{TERMINAL_ADDRESS}:{TERMINAL_PORT}",
                              "--delay-ms", str(TERMINAL_DELAY_MS)],
                   workdir, f"listening on {TERMINAL_ADDRESS}:{TERMINAL_PORT}")


def state_names(accessible, pyatspi):
    states = accessible.getState()
    return {name for name, value in (("busy", pyatspi.STATE_BUSY),
                                     ("enabled", pyatspi.STATE_ENABLED),
                                     ("sensitive", pyatspi.STATE_SENSITIVE))
            if states.contains(value)}


def find(root, what, predicate, pyatspi):
    found = pyatspi.findDescendant(root, predicate)
    if found is None:
        raise TestFailure(f"no {what} in the window's accessible tree")
    return found


def log_lines(memo):
    text = memo.queryText()
    content = text.getText(0, text.characterCount)
    return content.split("\n") if content else []


def run(workdir, pairvane, emulator):
    env = start_desktop(workdir)
    pyatspi, _ = import_pyatspi()

    start_terminal(emulator, workdir)
    window = start_qt_program("pairvane", [pairvane], env, workdir)

    # What assistive technology is told about the button's states, in order: ("busy", 1), ...
    button_events = []

    def on_state_changed(event):
        if event.source is not None and event.source.getRole() == pyatspi.ROLE_PUSH_BUTTON:
            button_events.append((event.type.split(":")[-1], event.detail1))

    pyatspi.Registry.registerEventListener(on_state_changed, "object:state-changed")
    pump = pump_for(window, "pairvane")
    app = application_of(window, "pairvane", pump)
    button = wait_until("the Connect button", lambda: pyatspi.findDescendant(
        app, lambda a: a.getRole() == pyatspi.ROLE_PUSH_BUTTON and a.name == "Connect"), pump=pump)
    memo = find(app, "activity log", lambda a: a.name == "Activity log", pyatspi)

    # The address, part by part, through the fields' editable text, then read back: the button is
    # pressed only once the entry shows the test's own loopback address.
    parts = TERMINAL_ADDRESS.split(".")
    fields = [find(app, f"address part {i + 1}", lambda a, n=f"IP address, part {i + 1}":
                   a.name == n and a.getRole() == pyatspi.ROLE_TEXT, pyatspi)
              for i in range(len(parts))]
    for field, part in zip(fields, parts):
        field.queryEditableText().setTextContents(part)

    def entry_shows_address():
        shown = [f.queryText().getText(0, -1) for f in fields]
        return shown == parts

    wait_until(f"the address entry showing {TERMINAL_ADDRESS}", entry_shows_address, seconds=5,
               pump=pump)
    log(f"address entry shows {TERMINAL_ADDRESS}")

    # The window takes no press while its caption is younger than the double-click interval
    # (Qt's default 400 ms here): a person would not press that fast either.
    time.sleep(1.0)
    if "busy" in state_names(button, pyatspi):
        raise TestFailure("the button is reported busy before anything runs")
    action = button.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    press = next((i for i, n in enumerate(names) if n.lower() in ("press", "click")), None)
    if press is None:
        raise TestFailure(f"the button has no press action: {names}")
    log(f"pressing Connect (actions {names})")
    pump()
    button_events.clear()
    action.doAction(press)

    # While the connect runs: busy, and neither enabled nor sensitive.
    def busy_states():
        states = state_names(button, pyatspi)
        if "busy" in states:
            return states
        if len(log_lines(memo)) >= REPORT_LINES:
            raise TestFailure("the connect ended without the button ever being reported busy")
        return None

    states = wait_until("the button reported busy", busy_states, pump=pump)
    log(f"while connecting, the button's states: {sorted(states)}")
    still_ready = states & {"enabled", "sensitive"}
    if still_ready:
        raise TestFailure(f"the busy button is still reported {sorted(still_ready)}")

    def ready_again():
        states = state_names(button, pyatspi)
        done = len(log_lines(memo)) >= REPORT_LINES
        return states if done and "busy" not in states and "enabled" in states else None

    states = wait_until("the report in and the button ready again", ready_again, pump=pump)
    lines = log_lines(memo)
    log(f"report in ({len(lines)} lines), the button's states: {sorted(states)}")
    if len(lines) != REPORT_LINES:
        raise TestFailure(f"the report has {len(lines)} lines, not {REPORT_LINES}: {lines}")
    if button.name != "Update":
        raise TestFailure(f"the button is captioned {button.name!r} after the connect, "
                          "not 'Update'")

    # Assistive technology is told when the button goes busy and when it is ready again, so that
    # it reads the states above. Debian 12's Qt does not forward a change of the busy state to
    # AT-SPI (the window sends it all the same); there the change of "enabled" that comes with it
    # is what tells.
    def told(went_busy):
        return any(event in button_events for event in
                   ((("busy", 1), ("enabled", 0)) if went_busy else (("busy", 0), ("enabled", 1))))

    wait_until("state-change events for the button", lambda: told(True) and told(False),
               seconds=5, pump=pump)
    log(f"the button's state-change events: {button_events}")


def main():
    return run_main(run, 2, __doc__,
                    "the button is reported busy while the connect runs, and ready after it",
                    ["pairvane.log", "emulator.log"], WHOLE_TEST_SECONDS)


if __name__ == "__main__":
    sys.exit(main())
