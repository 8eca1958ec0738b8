"""One running program: a later launch hands over to it; alone without a session bus."""
import os
import subprocess
import time

from apps import Mousepad
from lettrick import BIN, wait_until, windows_of, x


def main_window(app):
    found = [w for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["width"] == 940]
    return found[0] if found else None


def launch_again(app, *args):
    """A second launch as a user makes it, with the first one's folders; returns its exit code."""
    started = time.monotonic()
    done = subprocess.run([os.path.abspath(BIN), *args], env=app.env, capture_output=True, text=True, timeout=60)
    return done.returncode, done.stderr, time.monotonic() - started


def test_a_second_launch_shows_and_focuses_the_running_program(start_app, tmp_path):
    app = start_app(automation=False, args=["--hidden"])
    assert not main_window(app)["mapped"]

    # At log-in (--hidden) a second launch leaves everything as it is.
    code, err, _ = launch_again(app, "--hidden")
    assert code == 0, err
    time.sleep(1)
    assert not main_window(app)["mapped"]

    editor = Mousepad(tmp_path / "notes.txt", "text\n")
    try:
        code, err, took = launch_again(app)
        assert code == 0, err
        assert took < 30
        wait_until(lambda: main_window(app)["mapped"], what="the main window shown")
        wid = main_window(app)["id"]
        wait_until(lambda: x("xdotool", "getactivewindow", check=False) == str(wid), what="the main window focused")
        assert app.alive()
    finally:
        editor.close()


def test_programs_of_other_data_folders_run_side_by_side(start_app):
    first = start_app(automation=False, args=["--hidden"])
    other = start_app(automation=False, args=["--hidden"])
    assert first.alive() and other.alive()


def test_without_a_session_bus_the_program_runs_alone(start_app):
    app = start_app(automation=False, env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"})
    wait_until(lambda: main_window(app) and main_window(app)["mapped"], what="the main window shown")
    assert app.alive()
