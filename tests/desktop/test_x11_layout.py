"""Selection capture and insertion with a keyboard layout that has no Latin letters."""
import subprocess

import pytest

from lettrick import have, wait_until, x
from apps import Clip, Mousepad, clipboard, wait_assistant
from test_x11_selection import press_assistant_shortcut

pytestmark = pytest.mark.skipif(not (have("mousepad") and have("xclip") and have("xdotool") and have("setxkbmap")),
                                reason="needs mousepad, xclip, xdotool and setxkbmap")


@pytest.fixture
def russian_layout():
    subprocess.run(["setxkbmap", "ru"], check=True, timeout=20)
    yield
    subprocess.run(["setxkbmap", "us"], check=True, timeout=20)


def test_copy_and_paste_keys_reach_the_editor_without_a_latin_c_or_v(app, tmp_path, russian_layout):
    assert "keycode" not in x("sh", "-c", "xmodmap -pke | grep -w 'c' || true")  # no "c" on this layout
    app.record_events("assistant", "assistant-selection")
    pad = Mousepad(str(tmp_path / "ru.txt"), "layout line\nrest\n")
    keep = Clip("KEEP")
    try:
        pad.activate()
        x("xdotool", "key", "--clearmodifiers", "ctrl+Home", "shift+End")
        got = press_assistant_shortcut(app, 0)
        assert got["text"] == "layout line"
        assert got["source"] == "Mousepad"
        wait_assistant(app, True)
        wait_until(lambda: clipboard() == "KEEP", 10, what="the clipboard restored")

        assert app.call("insert_text", {"text": "swapped"}, label="assistant") is None
        assert pad.save() == "swapped\nrest\n"
    finally:
        pad.close()
        keep.stop()
