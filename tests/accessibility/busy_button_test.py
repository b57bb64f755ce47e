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

import ctypes
import os
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time

# 127.77.7.x is this test's block of the tests' reserved addresses
# (tests/support/reserved_addresses.h).
TERMINAL_ADDRESS = "127.77.7.1"
TERMINAL_PORT = 4370
TERMINAL_DELAY_MS = 150
REPORT_LINES = 16
WAIT_SECONDS = 20.0
# The whole test, whatever hangs: each wait is bounded, and this bounds the calls between them.
WHOLE_TEST_SECONDS = 100.0

started = []  # every process this test started, in order
started_lock = threading.Lock()
t0 = time.monotonic()


class TestFailure(Exception):
    pass


def log(message):
    print(f"[{time.monotonic() - t0:6.2f}s] {message}", flush=True)


def end_with_this_process():
    # In the child, before exec: it is killed if this test dies without stopping it.
    PR_SET_PDEATHSIG = 1
    ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)


def start(name, argv, **kwargs):
    try:
        process = subprocess.Popen(argv, preexec_fn=end_with_this_process, **kwargs)
    except OSError as e:
        raise TestFailure(f"{name} could not be started ({argv[0]}): {e}")
    with started_lock:
        started.append((name, process))
    log(f"started {name}, process {process.pid}")
    return process


def stop_all():
    with started_lock:
        processes = list(reversed(started))
        started.clear()
    for name, process in processes:
        if process.poll() is None:
            try:
                os.kill(process.pid, signal.SIGTERM)
                process.wait(timeout=5)
            except subprocess.TimeoutExpired:
                os.kill(process.pid, signal.SIGKILL)
                process.wait(timeout=5)
            except ProcessLookupError:
                pass
        # The session bus started what it activated (the accessibility bus and its registry) in
        # the bus's own process group: those go with it.
        if getattr(process, "own_group", False):
            time.sleep(0.5)  # time to end on their own once the bus has gone
            try:
                os.killpg(process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass


def read_line_from(fd, what, seconds=WAIT_SECONDS):
    """The first line written to `fd`, waiting at most `seconds`."""
    deadline = time.monotonic() + seconds
    data = b""
    while b"\n" not in data:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TestFailure(f"no {what} within {seconds:.0f} s")
        ready, _, _ = select.select([fd], [], [], remaining)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise TestFailure(f"no {what}: its writer closed it ({data!r} so far)")
            data += chunk
    return data.split(b"\n", 1)[0].decode("utf-8", "replace").strip()


def wait_until(what, condition, seconds=WAIT_SECONDS, pump=None):
    deadline = time.monotonic() + seconds
    while True:
        if pump:
            pump()
        value = condition()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TestFailure(f"{what}: not within {seconds:.0f} s")
        time.sleep(0.02)


def start_display(workdir):
    read_end, write_end = os.pipe()
    # -noreset: the server would otherwise start over, dropping every client, each time its last
    # client leaves (the accessibility bus's launcher is one, a moment before the window).
    start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", "640x480x24"], pass_fds=[write_end], stdout=subprocess.DEVNULL,
          stderr=open(os.path.join(workdir, "xvfb.log"), "wb"), cwd=workdir)
    os.close(write_end)
    display = ":" + read_line_from(read_end, "display number from Xvfb")
    os.close(read_end)
    return display


def start_buses(workdir, env):
    read_end, write_end = os.pipe()
    bus = start("session bus", ["dbus-daemon", "--session", "--nofork",
                                f"--print-address={write_end}"],
                pass_fds=[write_end], env=env, stdout=subprocess.DEVNULL,
                stderr=open(os.path.join(workdir, "dbus.log"), "wb"), start_new_session=True)
    bus.own_group = True
    os.close(write_end)
    env["DBUS_SESSION_BUS_ADDRESS"] = read_line_from(read_end, "address from dbus-daemon")
    os.close(read_end)
    # Asking for its address starts the accessibility bus (at-spi2-core), before the program.
    try:
        reply = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--reply-timeout=10000",
             "--dest=org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus.GetAddress"],
            env=env, capture_output=True, text=True, timeout=WAIT_SECONDS)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise TestFailure(f"the accessibility bus could not be asked for: {e}")
    if reply.returncode != 0 or "unix:" not in reply.stdout:
        raise TestFailure("no accessibility bus (at-spi2-core's org.a11y.Bus) on the session bus: "
                          + (reply.stderr.strip() or reply.stdout.strip()))
    log("accessibility bus up")


def start_terminal(emulator, workdir):
    terminal = start("pairvane-emulator",
                     [emulator, "--listen", f"{TERMINAL_ADDRESS}:{TERMINAL_PORT}",
                      "--delay-ms", str(TERMINAL_DELAY_MS)],
                     cwd=workdir, stdout=subprocess.PIPE,
                     stderr=open(os.path.join(workdir, "emulator.log"), "wb"))
    line = read_line_from(terminal.stdout.fileno(), "\"listening on\" line from the emulator")
    if line != f"listening on {TERMINAL_ADDRESS}:{TERMINAL_PORT}":
        raise TestFailure(f"the emulator did not listen on {TERMINAL_ADDRESS}:{TERMINAL_PORT}: "
                          f"{line!r}")
    log(line)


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


def run(pairvane, emulator, workdir):
    env = dict(os.environ)
    runtime = os.path.join(workdir, "runtime")
    os.mkdir(runtime, 0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env["DISPLAY"] = start_display(workdir)
    start_buses(workdir, env)
    # libatspi reads the buses from this process's environment when it first connects.
    os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                           "XDG_RUNTIME_DIR")})
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError as e:
        raise TestFailure(f"python3-pyatspi is missing: {e}")

    start_terminal(emulator, workdir)

    app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    window = start("pairvane", [pairvane], env=app_env, cwd=workdir,
                   stdout=open(os.path.join(workdir, "pairvane.log"), "wb"),
                   stderr=subprocess.STDOUT)

    # What assistive technology is told about the button's states, in order: ("busy", 1), ...
    button_events = []

    def on_state_changed(event):
        if event.source is not None and event.source.getRole() == pyatspi.ROLE_PUSH_BUTTON:
            button_events.append((event.type.split(":")[-1], event.detail1))

    pyatspi.Registry.registerEventListener(on_state_changed, "object:state-changed")
    context = GLib.MainContext.default()

    def pump():
        while context.pending():
            context.iteration(False)
        if window.poll() is not None:
            raise TestFailure(f"pairvane ended with status {window.returncode}")

    def our_application():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == window.pid:
                return app
        return None

    app = wait_until("pairvane on the accessibility bus", our_application, pump=pump)
    log(f"pairvane on the bus as {app.name!r}")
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
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2

    def give_up():
        log(f"FAIL: the test did not end within {WHOLE_TEST_SECONDS:.0f} s")
        stop_all()
        os._exit(1)

    watchdog = threading.Timer(WHOLE_TEST_SECONDS, give_up)
    watchdog.daemon = True
    watchdog.start()
    with tempfile.TemporaryDirectory(prefix="pairvane-a11y-") as workdir:
        try:
            run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), workdir)
            verdict = 0
            log("PASS: the button is reported busy while the connect runs, and ready after it")
        except TestFailure as e:
            verdict = 1
            log(f"FAIL: {e}")
        finally:
            stop_all()
            watchdog.cancel()
        if verdict:
            for name in ("pairvane.log", "emulator.log", "dbus.log", "xvfb.log"):
                path = os.path.join(workdir, name)
                if os.path.exists(path) and os.path.getsize(path):
                    with open(path, errors="replace") as f:
                        print(f"--- {name} (last lines)\n" + "".join(f.readlines()[-15:]))
    return verdict


if __name__ == "__main__":
    sys.exit(main())
