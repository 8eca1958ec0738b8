"""Taking the selection from a real editor (mousepad) and putting text back into it."""
import os
import signal
import subprocess
import time

import pytest

from lettrick import CallError, have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not (have("mousepad") and have("xclip") and have("xdotool")),
                                reason="needs mousepad, xclip and xdotool")


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=10).stdout


class Clip:
    """`xclip` owning the clipboard with a text; it exits once another program takes the clipboard."""

    def __init__(self, text):
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(text.encode())
        self.proc.stdin.close()
        wait_until(lambda: clipboard() == text, 10, what="xclip to own the clipboard")

    def owns(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


class Mousepad:
    def __init__(self, path, text):
        self.path = path
        with open(path, "w") as f:
            f.write(text)
        # A fresh configuration so no session restore or dialog gets in the way.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(os.path.dirname(path), ".mousepad-config"))
        self.proc = subprocess.Popen(["mousepad", "--disable-server", path], env=env, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
        name = os.path.basename(path)
        self.wid = wait_until(lambda: x("xdotool", "search", "--onlyvisible", "--name", f"{name} - Mousepad",
                                        check=False).split(), 20, what="the mousepad window")[0]
        self.activate()

    def activate(self):
        x("xdotool", "windowactivate", "--sync", self.wid)
        wait_until(lambda: x("xdotool", "getactivewindow", check=False) == self.wid, 10,
                   what="mousepad in front")

    def keys(self, *keys):
        x("xdotool", "key", "--clearmodifiers", *keys)

    def select_first_line(self):
        self.activate()
        self.keys("ctrl+Home", "shift+End")

    def save(self):
        self.activate()
        before = os.path.getmtime(self.path)
        self.keys("ctrl+s")
        wait_until(lambda: os.path.getmtime(self.path) != before, 10, what="mousepad to save")
        time.sleep(0.2)
        with open(self.path) as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def ended(pid, timeout=20):
    """Waits for a process to end; kills it (by its pid) when it lingers."""
    def gone():
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] == "Z"
    try:
        wait_until(gone, timeout, what=f"process {pid} to end")
    except AssertionError:
        os.kill(pid, signal.SIGKILL)
        wait_until(gone, 10, what=f"process {pid} to be killed")


@pytest.fixture
def app(start_app):
    """The program; once the test is over it is gone for good, so it holds no grab the next one needs."""
    program = start_app()
    pid = program.pid()
    yield program
    program.stop()
    ended(pid)


@pytest.fixture
def editor(tmp_path):
    made = []

    def make(text):
        m = Mousepad(str(tmp_path / "doc.txt"), text)
        made.append(m)
        return m

    yield make
    for m in made:
        m.close()


@pytest.fixture
def clip():
    made = []

    def make(text):
        c = Clip(text)
        made.append(c)
        return c

    yield make
    for c in made:
        c.stop()


def assistant_window(app):
    found = [w for w in windows_of(app.pid()) if w["name"] == "Lettrick assistant"]
    return found[0] if found else None


def wait_assistant(app, mapped):
    return wait_until(lambda: (w := assistant_window(app)) and w["mapped"] == mapped and w, 20,
                      what=f"the assistant window {'shown' if mapped else 'hidden'}")


def net_wm_state(wid):
    return x("xprop", "-id", str(wid), "_NET_WM_STATE", check=False)


def press_assistant_shortcut(app, count_before):
    x("xdotool", "key", "ctrl+shift+space")
    got = wait_until(lambda: len(app.events("assistant", "assistant-selection")) > count_before and
                     app.events("assistant", "assistant-selection")[-1]["payload"], 20,
                     what="assistant-selection")
    # The capture's mark of its source (sent back by the assistant's Replace).
    assert isinstance(got.pop("sourceMark"), int)
    return got


def test_assistant_shortcut_takes_the_selection_and_keeps_the_clipboard(app, editor, clip):
    app.record_events("assistant", "assistant-selection", "assistant-tab")
    pad = editor("The quick brown fox\nsecond line\n")
    keep = clip("KEEP")
    pad.select_first_line()

    got = press_assistant_shortcut(app, 0)
    assert got == {"text": "The quick brown fox", "source": "Mousepad", "needsPermission": False}
    assert app.events("assistant", "assistant-tab")[-1]["payload"] == "write"
    win = wait_assistant(app, True)
    # Centred on the 1920x1080 screen, above other windows.
    assert abs(win["x"] + win["width"] / 2 - 960) <= 40 and abs(win["y"] + win["height"] / 2 - 540) <= 60, win
    assert "_NET_WM_STATE_ABOVE" in net_wm_state(win["id"])
    wait_until(lambda: clipboard() == "KEEP", 10, what="the clipboard restored")
    assert not keep.owns()  # the copy took the clipboard; we put KEEP back ourselves

    # Nothing selected: empty text, and the clipboard is not written (xclip still owns it).
    keep2 = clip("KEEP2")
    pad.activate()
    wait_assistant(app, False)  # the assistant hides once it loses the focus
    pad.keys("ctrl+End")
    got = press_assistant_shortcut(app, 1)
    assert got == {"text": "", "source": "Mousepad", "needsPermission": False}
    assert keep2.owns()
    assert clipboard() == "KEEP2"

    # Our own main window in front: no source, no keys sent.
    app.call("open_window", {"label": "main"})
    wait_until(lambda: x("xdotool", "getactivewindow", "getwindowname", check=False) == "Lettrick", 10,
               what="the main window in front")
    wait_assistant(app, False)
    got = press_assistant_shortcut(app, 2)
    assert got == {"text": "", "source": None, "needsPermission": False}
    assert keep2.owns()


def test_insert_text_replaces_the_selection_and_restores_the_clipboard(app, editor, clip):
    app.record_events("assistant", "assistant-selection")
    pad = editor("replace me\nkeep me\n")
    clip("KEEP")
    pad.select_first_line()
    press_assistant_shortcut(app, 0)
    wait_assistant(app, True)
    wait_until(lambda: clipboard() == "KEEP", 10, what="the clipboard restored")

    assert app.call("insert_text", {"text": "new words"}, label="assistant") is None
    assert not assistant_window(app)["mapped"]
    assert clipboard() == "KEEP"
    assert pad.save() == "new words\nkeep me\n"

    # The editor is gone: the text stays on the clipboard for the user.
    pad.close()
    with pytest.raises(CallError) as e:
        app.call("insert_text", {"text": "orphan text"}, label="assistant")
    assert str(e.value) == "Mousepad is not open any more. The text is on the clipboard."
    assert clipboard() == "orphan text"
