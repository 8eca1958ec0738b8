"""The clipboard at exit: what Lettrick owns is handed to the desktop's clipboard manager."""
import subprocess
import sys

import pytest

from apps import TrayMenu, clipboard
from lettrick import wait_until


PERSISTENCE = ("import gi; gi.require_version('Gdk', '3.0'); from gi.repository import Gdk; Gdk.init([]);"
               "print(Gdk.Display.get_default().supports_clipboard_persistence())")


def manager_runs():
    """Whether a clipboard manager owns the CLIPBOARD_MANAGER selection, as GTK sees it."""
    got = subprocess.run([sys.executable, "-c", PERSISTENCE], capture_output=True, text=True, timeout=20)
    return got.stdout.strip() == "True"


@pytest.fixture
def clipboard_manager():
    # Only the manager's part that stores what an exiting owner hands it: the history collector
    # (which would copy every change on its own) is inhibited.
    subprocess.run(["xfconf-query", "-c", "xfce4-panel", "-p", "/plugins/clipman/tweaks/inhibit", "-n", "-t", "bool",
                    "-s", "true"], check=True, timeout=20)
    proc = subprocess.Popen(["xfce4-clipman"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    wait_until(manager_runs, what="the clipboard manager to own CLIPBOARD_MANAGER")
    yield proc
    proc.terminate()
    proc.wait(10)


def test_copied_text_outlives_the_program(clipboard_manager, panel, start_app):
    app = start_app()
    menu = TrayMenu(panel)
    text = "kept after Lettrick ends – ünïcode"
    assert app.plugin("clipboard", "write_text", {"text": text}) is None
    assert clipboard() == text

    menu.click("Quit Lettrick")
    wait_until(lambda: not app.alive(), what="the program to end")
    # The manager may still be fetching what it stores (slow on a loaded machine): a read waits.
    def served():
        try:
            return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                                  timeout=20).stdout == text
        except subprocess.TimeoutExpired:
            return False
    assert wait_until(served, 60, what="the clipboard manager to serve the text")
