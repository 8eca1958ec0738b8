"""The capture overlay over a real editor: it takes the keyboard while shown and gives it back."""
import pytest

from apps import Mousepad
from lettrick import have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not (have("mousepad") and have("xdotool")), reason="needs mousepad and xdotool")


def overlay(app):
    found = [w for w in windows_of(app.pid()) if w["width"] >= 1900 and w["height"] >= 1000]
    return found[0] if found else None


def open_by_shortcut(app):
    x("xdotool", "key", "ctrl+shift+alt+4")
    w = wait_until(lambda: (o := overlay(app)) and o["mapped"] and o, 20, what="the capture overlay")
    wait_until(lambda: app.js("capture", "return !!document.querySelector('[data-view=\"capture\"]')"), 20,
               what="the overlay's page")
    # Calls of the page, to read what the overlay asked for.
    app.js("capture", """
        if (!window.__calls) {
          window.__calls = [];
          const send = window.fetch;
          window.fetch = (url, init) => {
            window.__calls.push({url: String(url), body: init && init.body ? JSON.parse(init.body) : null});
            return send(url, init);
          };
        }
    """)
    app.wait_log("keyboard-grabbed capture")
    return w


def wait_hidden(app):
    wait_until(lambda: not overlay(app)["mapped"], 20, what="the overlay hidden")


def test_escape_and_a_drag_leave_the_overlay_and_the_editor_keeps_its_text(app, tmp_path):
    pad = Mousepad(str(tmp_path / "note.txt"), "hello\n")
    try:
        w = open_by_shortcut(app)
        assert (w["x"], w["y"]) == (0, 0)
        # Keys go to the overlay, not to the editor behind it; Escape closes it.
        x("xdotool", "key", "q")
        x("xdotool", "key", "Escape")
        wait_hidden(app)

        open_by_shortcut(app)
        x("xdotool", "mousemove", "300", "200", "mousedown", "1")
        x("xdotool", "mousemove", "500", "350")
        x("xdotool", "mousemove", "701", "500", "mouseup", "1")
        wait_hidden(app)
        calls = app.js("capture", "return window.__calls")
        assert [c["body"] for c in calls if c["url"].endswith("/__ipc/capture_rect")] == [
            {"x": 300, "y": 200, "width": 401, "height": 300}]

        # The keyboard is the editor's again.
        pad.activate()
        pad.keys("ctrl+End", "z")
        assert pad.save() == "hello\nz"
    finally:
        pad.close()
