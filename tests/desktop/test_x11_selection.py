"""Taking the selection from a real editor (mousepad) and putting text back into it."""
import time

import pytest

from apps import Clip, ClipOwner, Mousepad, assistant_window, clipboard, wait_assistant
from lettrick import CallError, have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not (have("mousepad") and have("xclip") and have("xdotool")),
                                reason="needs mousepad, xclip and xdotool")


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


def test_capture_over_a_late_clipboard_owner_takes_only_the_selection(app, editor):
    """The user's clipboard belongs to a busy owner that answers every request 1.5 s late: the
    capture gets the selected text (its late answers to the capture's own reads count for nothing)."""
    app.record_events("assistant", "assistant-selection")
    pad = editor("Selected words\nsecond line\n")
    late = ClipOwner("the busy owner's text", options=("--late", "1500"))
    try:
        pad.select_first_line()
        got = press_assistant_shortcut(app, 0)
        assert got == {"text": "Selected words", "source": "Mousepad", "needsPermission": False}
        # Nor did the history take a late answer for the text.
        time.sleep(3)
        texts = {i["text"] for i in app.call("clipboard_list")}
        assert texts <= {"Selected words", "the busy owner's text"}, texts
    finally:
        late.stop()
