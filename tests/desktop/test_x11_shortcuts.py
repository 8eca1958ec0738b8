"""Global shortcuts on the real X server: a combination another client holds, and the dictation key."""
import subprocess
import sys
import time

import pytest

from lettrick import CallError, have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not have("xdotool"), reason="needs xdotool")

# Another X client that grabs Ctrl+Shift+V on the root window (with every lock variant) and
# holds it until killed.
GRABBER = r"""
import ctypes, sys, time
xlib = ctypes.CDLL("libX11.so.6")
xlib.XOpenDisplay.restype = ctypes.c_void_p
xlib.XDefaultRootWindow.restype = ctypes.c_ulong
xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
xlib.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
xlib.XGrabKey.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int,
                          ctypes.c_int, ctypes.c_int]
xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
d = xlib.XOpenDisplay(None)
root = xlib.XDefaultRootWindow(d)
kc = xlib.XKeysymToKeycode(d, 0x76)  # XK_v
for locks in (0, 2, 16, 18):  # none, Caps Lock, Num Lock, both
    xlib.XGrabKey(d, kc, 4 | 1 | locks, root, 0, 1, 1)  # Control | Shift, async
xlib.XSync(d, 0)
print("GRABBED", flush=True)
while True:
    time.sleep(1)
"""


@pytest.fixture
def grabber():
    # A program of an earlier test may still be letting go of its grabs: try until the grab holds.
    def grab():
        proc = subprocess.Popen([sys.executable, "-c", GRABBER], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True)
        if proc.stdout.readline().strip() == "GRABBED":
            return proc
        proc.wait(10)
        time.sleep(0.2)
        return None

    proc = wait_until(grab, 30, what="the combination to be free for another client")
    yield proc
    proc.terminate()
    proc.wait(10)


def mapped(app, name):
    return any(w["mapped"] for w in windows_of(app.pid()) if w["name"] == name)


def test_a_combination_held_elsewhere_is_reported_and_the_rest_work(grabber, app):
    app.wait_log("could not register clipboard: ")
    line = [l for l in app.log().splitlines() if l.startswith("could not register")]
    assert line == ["could not register clipboard: the key combination is grabbed by another program"]
    app.record_events("mic", "dictation-key")
    app.record_events("assistant", "assistant-selection")

    x("xdotool", "key", "ctrl+shift+m")
    wait_until(lambda: app.events("mic", "dictation-key"), 20, what="dictation-key")
    x("xdotool", "key", "ctrl+shift+alt+4")
    wait_until(lambda: any(w["mapped"] and w["width"] >= 1900 for w in windows_of(app.pid())), 20,
               what="the capture overlay")
    with pytest.raises(CallError):  # hides the overlay
        app.call("capture_fullscreen", label="capture")
    wait_until(lambda: not any(w["mapped"] and w["width"] >= 1900 for w in windows_of(app.pid())), 20,
               what="the overlay hidden")

    x("xdotool", "key", "ctrl+shift+space")
    wait_until(lambda: app.events("assistant", "assistant-selection"), 20, what="assistant-selection")
    wait_until(lambda: mapped(app, "Lettrick assistant"), 20, what="the assistant window")

    # Moving the assistant onto the held combination is refused and the old one keeps working.
    with pytest.raises(CallError) as e:
        app.call("set_shortcut", {"kind": "assistant", "accelerator": "CommandOrControl+Shift+V"})
    assert str(e.value) == "Another app is using that shortcut (the key combination is grabbed by another program)"
    x("xdotool", "key", "ctrl+shift+space")  # the assistant is visible: a press hides it
    wait_until(lambda: not mapped(app, "Lettrick assistant"), 20, what="the assistant hidden")
    x("xdotool", "key", "ctrl+shift+space")
    wait_until(lambda: len(app.events("assistant", "assistant-selection")) == 2, 20, what="a second capture")

    # Once free, the clipboard kind registers; the new combination then reaches us.
    grabber.terminate()
    grabber.wait(10)
    assert app.call("set_shortcut", {"kind": "clipboard", "accelerator": "CommandOrControl+Shift+V"}) is None
    x("xdotool", "key", "ctrl+shift+v")
    wait_until(lambda: mapped(app, "Lettrick clipboard history"), 20, what="the clipboard popup")


def test_holding_the_dictation_key_sends_one_down_and_one_up(app):
    app.record_events("mic", "dictation-key")
    x("xdotool", "keydown", "ctrl+shift+m")
    time.sleep(1.5)  # long enough for the server's auto-repeat to start
    x("xdotool", "keyup", "m")
    wait_until(lambda: len(app.events("mic", "dictation-key")) >= 2, 20, what="the release")
    x("xdotool", "keyup", "shift", "ctrl")
    time.sleep(0.5)
    assert [e["payload"] for e in app.events("mic", "dictation-key")] == ["down", "up"]
    assert mapped(app, "Lettrick dictation")
    # The microphone never takes the focus.
    assert x("xdotool", "getactivewindow", "getwindowname", check=False) != "Lettrick dictation"
