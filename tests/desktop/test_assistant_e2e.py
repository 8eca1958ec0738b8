"""The main road: a line selected in mousepad, the assistant shortcut, Ctrl+Enter, "Replace in Mousepad"."""
import json
import os
import re
import time
import urllib.request

import pytest

from apps import Clip, Mousepad, assistant_window, click_at_element, clipboard, wait_assistant
from lettrick import have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not (have("mousepad") and have("xclip") and have("xdotool")),
                                reason="needs mousepad, xclip and xdotool")


def admin_log(base):
    port = base.rsplit(":", 1)[1]
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/__admin/log", timeout=10) as r:
        return json.load(r)


@pytest.fixture
def user_clipboard():
    """xclip owning the clipboard with the user's own text."""
    clips = []
    yield lambda text: clips.append(Clip(text))
    for c in clips:
        c.stop()


@pytest.fixture
def mousepad(tmp_path):
    pads = []

    def start(text):
        pads.append(Mousepad(tmp_path / "letter.txt", text))
        return pads[-1]

    yield start
    for p in pads:
        p.close()


def page_text(app, selector):
    return app.js("assistant", "const e = document.querySelector(arguments[0]); return e ? e.textContent : null;",
                  selector)


@pytest.mark.slow
def test_replace_in_mousepad_puts_the_answer_in_place_of_the_line(start_app, ai_service, mousepad, user_clipboard):
    app = start_app(env={"LETTRICK_SERVICE_BASE": ai_service})
    app.record_events("assistant", "assistant-selection")
    pad = mousepad("Thanks for the quick reply\nsecond line stays\n")
    user_clipboard("MY OWN CLIPBOARD")

    pad.select_first_line()
    x("xdotool", "key", "ctrl+shift+space")
    win = wait_assistant(app, True)
    wait_until(lambda: app.js("assistant", "return document.querySelector('.write-input').value")
               == "Thanks for the quick reply", 20, what="the selection in the assistant")
    selection = app.events("assistant", "assistant-selection")[-1]["payload"]
    assert selection["source"] == "Mousepad" and isinstance(selection["sourceMark"], int)
    wait_until(lambda: clipboard() == "MY OWN CLIPBOARD", 10, what="the clipboard kept around the copy")

    # The Tone list is drawn in the page: opening it by a real click keeps the assistant in front.
    click_at_element(app, "assistant", win, "button[aria-label='Tone']")
    wait_until(lambda: app.js("assistant", "return !!document.querySelector('[role=listbox]')"), 10,
               what="the tone list")
    time.sleep(0.5)
    assert assistant_window(app)["mapped"]
    x("xdotool", "key", "Escape")
    wait_until(lambda: not app.js("assistant", "return !!document.querySelector('[role=listbox]')"), 10,
               what="the tone list closed")
    assert assistant_window(app)["mapped"]

    # Ctrl+Enter on the real keyboard runs the default action (Improve, Friendly).
    app.js("assistant", "document.querySelector('.write-input').focus()")
    x("xdotool", "key", "ctrl+Return")
    answer = "improve (Friendly): Thanks for the quick reply"
    wait_until(lambda: page_text(app, ".result-text") == answer, 30, what="the answer")
    runs = [r for r in admin_log(ai_service) if r["path"] == "/v1/ai/run"]
    assert len(runs) == 1
    assert runs[0]["json"] == {"action": "improve", "text": "Thanks for the quick reply", "tone": "Friendly"}
    assert re.fullmatch(r"[0-9a-f]{64}", runs[0]["headers"].get("x-device-id", "")), runs[0]["headers"]

    # Save PNG lands in the user's download folder.
    saved = os.path.join(app.home, "Downloads", "lettrick-text.png")
    # A download is let through only after the user's own press: a real click.
    app.js("assistant", "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Save PNG')"
                        ".setAttribute('data-test', 'save-png')")
    click_at_element(app, "assistant", win, "[data-test=save-png]")
    wait_until(lambda: os.path.exists(saved) and os.path.getsize(saved) > 100, 20, what="the saved picture")
    with open(saved, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    assert assistant_window(app)["mapped"]

    replace = "[title='Paste over your selection in Mousepad']"
    assert page_text(app, replace).strip() == "Replace in Mousepad"
    click_at_element(app, "assistant", wait_assistant(app, True), replace)
    wait_assistant(app, False)
    wait_until(lambda: clipboard() == "MY OWN CLIPBOARD", 10, what="the user's clipboard back")
    assert page_text(app, ".write-error") is None

    assert pad.save() == f"{answer}\nsecond line stays\n"


@pytest.mark.slow
def test_the_text_areas_own_menu_does_not_hide_the_assistant(start_app, mousepad):
    app = start_app()
    pad = mousepad("a line\n")
    pad.select_first_line()
    x("xdotool", "key", "ctrl+shift+space")
    win = wait_assistant(app, True)
    wait_until(lambda: app.js("assistant", "return document.querySelector('.write-input').value") == "a line", 20,
               what="the selection in the assistant")

    def shown_windows():
        return {w["id"] for w in windows_of(app.pid()) if w["mapped"]}

    before = shown_windows()
    r = app.js("assistant", "const b = document.querySelector('.write-input').getBoundingClientRect();"
                            "return [b.left + b.width / 2, b.top + b.height / 2];")
    x("xdotool", "mousemove", "--sync", str(int(win["x"] + r[0])), str(int(win["y"] + r[1])), "click", "3")
    wait_until(lambda: shown_windows() - before, 10, what="the context menu")
    time.sleep(0.5)
    assert assistant_window(app)["mapped"]

    # Closing the menu gives the focus back: the assistant stays, and leaving it still hides it.
    x("xdotool", "key", "Escape")
    wait_until(lambda: not (shown_windows() - before), 10, what="the context menu closed")
    wait_until(lambda: x("xdotool", "getactivewindow", check=False) == str(win["id"]), 10,
               what="the assistant focused again")
    time.sleep(0.5)
    assert assistant_window(app)["mapped"]
    pad.activate()
    wait_assistant(app, False)
