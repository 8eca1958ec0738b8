"""The main window's General page in the real program: recording a shortcut that then works
system-wide."""
import json

import pytest

from lettrick import have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not have("xdotool"), reason="needs xdotool")


def mapped(app, name):
    return any(w["mapped"] for w in windows_of(app.pid()) if w["name"] == name)


def caps(app, kind):
    return app.js("main", "const c = document.querySelector(`.recorder-btn[data-kind='${arguments[0]}'] .keycaps`);"
                          "return c ? c.getAttribute('aria-label') : null;", kind)


def test_a_recorded_shortcut_opens_its_window_from_anywhere(app):
    # The start-up hand-over has run once the page shows the registered defaults.
    app.js("main", "document.querySelector('[data-page=\"general\"]').click()")
    wait_until(lambda: app.js("main", "const h = document.querySelector('h1'); return h && h.textContent") == "General",
               20, what="the General page")
    assert caps(app, "clipboard") == "Ctrl Shift V"
    rows = app.js("main", "return [...document.querySelectorAll('.row-title')].map(e => e.textContent)")
    assert rows[:4] == ["Write with AI", "Dictate", "Capture screen area", "Clipboard history"]

    # The user gives the main window the focus, clicks the clipboard shortcut and presses new keys.
    main = str(next(w["id"] for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["mapped"]))
    x("xdotool", "windowactivate", main, check=False)
    wait_until(lambda: x("xdotool", "getactivewindow", check=False) == main, 20, what="the main window focused")
    app.js("main", "document.querySelector(\".recorder-btn[data-kind='clipboard']\").click()")
    wait_until(lambda: app.js("main", "return document.querySelector(\".recorder-btn[data-kind='clipboard']\")"
                                      ".getAttribute('aria-label')") == "Press the new shortcut", 20,
               what="recording")
    x("xdotool", "key", "ctrl+alt+k")
    wait_until(lambda: caps(app, "clipboard") == "Ctrl Alt K", 20, what="the new key caps")
    stored = json.loads(app.js("main", "return localStorage.getItem('lettrick-settings')"))
    assert stored["shortcuts"]["clipboard"] == "CommandOrControl+Alt+K"
    assert app.js("main", "return document.querySelector('.recorder-error')") is None

    # Pressed from anywhere, the new combination opens the clipboard history.
    assert not mapped(app, "Lettrick clipboard history")
    x("xdotool", "key", "ctrl+alt+k")
    wait_until(lambda: mapped(app, "Lettrick clipboard history"), 20, what="the clipboard popup")

    # The old combination is free again: it no longer reaches the program.
    app.plugin("window", "hide", {"label": "clipboard"})
    wait_until(lambda: not mapped(app, "Lettrick clipboard history"), 20, what="the popup hidden")
    x("xdotool", "key", "ctrl+shift+v")
    with pytest.raises(AssertionError):
        wait_until(lambda: mapped(app, "Lettrick clipboard history"), 2, what="no popup")
