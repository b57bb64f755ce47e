"""A desktop session of its own for the accessibility tests: an X server, a session bus and the
accessibility bus on it, the program under test and the emulator started on them, all stopped by
their ids whatever happens, with every wait bounded.

Qt's offscreen platform does not register with AT-SPI (only a desktop platform brings its bridge),
so the program runs on an X server of its own (Xvfb), with a session bus of its own, on which
at-spi2-core's launcher starts the accessibility bus before the program starts.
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

WAIT_SECONDS = 20.0

started = []  # every process started here, in order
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


def read_lines_from(fd, count, what, seconds=WAIT_SECONDS):
    """The first `count` lines written to `fd`, waiting at most `seconds` for all of them."""
    deadline = time.monotonic() + seconds
    data = b""
    while data.count(b"\n") < count:
        remaining = deadline - time.monotonic()
        if remaining <= 0:
            raise TestFailure(f"no {what} within {seconds:.0f} s ({data!r} so far)")
        ready, _, _ = select.select([fd], [], [], remaining)
        if ready:
            chunk = os.read(fd, 4096)
            if not chunk:
                raise TestFailure(f"no {what}: its writer closed it ({data!r} so far)")
            data += chunk
    return [line.decode("utf-8", "replace").strip() for line in data.split(b"\n")[:count]]


def read_line_from(fd, what, seconds=WAIT_SECONDS):
    """The first line written to `fd`, waiting at most `seconds`."""
    return read_lines_from(fd, 1, what, seconds)[0]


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


def start_display(workdir, screen="640x480x24"):
    read_end, write_end = os.pipe()
    # -noreset: the server would otherwise start over, dropping every client, each time its last
    # client leaves (the accessibility bus's launcher is one, a moment before the window).
    start("Xvfb", ["Xvfb", "-displayfd", str(write_end), "-nolisten", "tcp", "-noreset",
                   "-screen", "0", screen], pass_fds=[write_end], stdout=subprocess.DEVNULL,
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


def start_desktop(workdir, screen="640x480x24"):
    """An X server and the buses, before any program: the environment a program is started in.
    This process's own environment is pointed at them too, for libatspi."""
    env = dict(os.environ)
    runtime = os.path.join(workdir, "runtime")
    os.mkdir(runtime, 0o700)
    env["XDG_RUNTIME_DIR"] = runtime
    env.pop("DBUS_SESSION_BUS_ADDRESS", None)
    env.pop("AT_SPI_BUS_ADDRESS", None)
    env["DISPLAY"] = start_display(workdir, screen)
    start_buses(workdir, env)
    # libatspi reads the buses from this process's environment when it first connects.
    os.environ.update({k: env[k] for k in ("DISPLAY", "DBUS_SESSION_BUS_ADDRESS",
                                           "XDG_RUNTIME_DIR")})
    return env


def import_pyatspi():
    try:
        import pyatspi
        from gi.repository import GLib
    except ImportError as e:
        raise TestFailure(f"python3-pyatspi is missing: {e}")
    return pyatspi, GLib


def start_qt_program(name, argv, env, workdir, extra_env=None):
    """A Qt program on the session's display with its accessibility bridge on, its output in
    NAME.log in the work folder."""
    app_env = dict(env, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                   **(extra_env or {}))
    return start(name, argv, env=app_env, cwd=workdir,
                 stdout=open(os.path.join(workdir, f"{name}.log"), "wb"),
                 stderr=subprocess.STDOUT)


def pump_for(program, name):
    """A function that runs the GLib events pending for libatspi, and fails if `program` ended."""
    _, GLib = import_pyatspi()
    context = GLib.MainContext.default()

    def pump():
        while context.pending():
            context.iteration(False)
        if program.poll() is not None:
            raise TestFailure(f"{name} ended with status {program.returncode}")

    return pump


def application_of(program, name, pump):
    """`program`'s application on the accessibility bus, once it is there."""
    pyatspi, _ = import_pyatspi()

    def ours():
        for app in pyatspi.Registry.getDesktop(0):
            if app is not None and app.get_process_id() == program.pid:
                return app
        return None

    app = wait_until(f"{name} on the accessibility bus", ours, pump=pump)
    log(f"{name} on the bus as {app.name!r}")
    return app


def start_emulator(emulator, args, workdir, listening_lines, log_name="emulator.log"):
    """The emulator with `args`, once it has printed `listening_lines` (one line, or a list of
    them: a lab prints one a terminal once all of them listen)."""
    expected = [listening_lines] if isinstance(listening_lines, str) else list(listening_lines)
    process = start("pairvane-emulator", [emulator] + args, cwd=workdir,
                    stdout=subprocess.PIPE,
                    stderr=open(os.path.join(workdir, log_name), "wb"))
    lines = read_lines_from(process.stdout.fileno(), len(expected),
                            "\"listening on\" lines from the emulator")
    if lines != expected:
        raise TestFailure(f"the emulator did not say {expected!r}: {lines!r}")
    log(lines[0] if len(lines) == 1 else f"{lines[0]} ... {lines[-1]}")
    return process


def main(run, argc, usage, passed, logs, whole_test_seconds):
    """Runs `run(workdir, *argv)` in a work folder of its own within `whole_test_seconds`, prints
    PASS with `passed` or FAIL with the reason and the last lines of `logs` (names in the work
    folder), and returns the exit status."""
    if len(sys.argv) != argc + 1:
        print(usage, file=sys.stderr)
        return 2

    def give_up():
        log(f"FAIL: the test did not end within {whole_test_seconds:.0f} s")
        stop_all()
        os._exit(1)

    watchdog = threading.Timer(whole_test_seconds, give_up)
    watchdog.daemon = True
    watchdog.start()
    with tempfile.TemporaryDirectory(prefix="pairvane-a11y-") as workdir:
        try:
            run(workdir, *[os.path.abspath(a) for a in sys.argv[1:]])
            verdict = 0
            log(f"PASS: {passed}")
        except TestFailure as e:
            verdict = 1
            log(f"FAIL: {e}")
        finally:
            stop_all()
            watchdog.cancel()
        if verdict:
            for name in list(logs) + ["dbus.log", "xvfb.log"]:
                path = os.path.join(workdir, name)
                if os.path.exists(path) and os.path.getsize(path):
                    with open(path, errors="replace") as f:
                        print(f"--- {name} (last lines)\n" + "".join(f.readlines()[-15:]))
    return verdict


# The roles of what a person operates: each must carry a name, or a screen reader says only
# "button" or "edit". Scroll bars are left out: they belong to the named area they scroll, and
# a screen reader announces them by their orientation and value.
CONTROL_ROLES = {"push button", "toggle button", "radio button", "check box", "text",
                 "password text", "combo box", "spin button", "slider", "table", "tree table",
                 "list", "list box", "page tab", "menu item", "progress bar"}


def walk(accessible, path=(), into_tables=True):
    """Every node under `accessible` with its path of (role, name) from the window down; with
    into_tables False, not into a table's cells (a test reads those through the table)."""
    for child in accessible:
        if child is None:
            continue
        here = path + ((child.getRoleName(), child.name),)
        yield child, here
        if into_tables or child.getRoleName() != "table":
            yield from walk(child, here, into_tables)
