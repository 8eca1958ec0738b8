"""The main window's General page in the real program: recording a shortcut that then works
system-wide."""
import time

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
    stored = app.stored("lettrick-settings")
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


def open_general_focused(app):
    app.js("main", "document.querySelector('[data-page=\"general\"]').click()")
    wait_until(lambda: caps(app, "clipboard") == "Ctrl Shift V", 20, what="the General page")
    main = str(next(w["id"] for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["mapped"]))
    x("xdotool", "windowactivate", main, check=False)
    wait_until(lambda: x("xdotool", "getactivewindow", check=False) == main, 20, what="the main window focused")


def record(app, kind):
    app.js("main", f"document.querySelector(\".recorder-btn[data-kind='{kind}']\").click()")
    wait_until(lambda: app.js("main", f"return document.querySelector(\".recorder-btn[data-kind='{kind}']\")"
                                      ".getAttribute('aria-label')") == "Press the new shortcut", 20,
               what="recording")


def recorder_error(app, kind):
    return app.js("main", "const e = document.querySelector(`.recorder-btn[data-kind='${arguments[0]}']`)"
                          ".parentElement.querySelector('.recorder-error'); return e && e.textContent", kind)


def test_our_own_shortcut_pressed_into_the_recorder_is_recorded_not_run(app):
    open_general_focused(app)

    # Ctrl+Shift+V belongs to the clipboard history: pressed for the assistant it is refused by
    # name, and the popup does not open.
    record(app, "assistant")
    x("xdotool", "key", "ctrl+shift+v")
    wait_until(lambda: recorder_error(app, "assistant"), 20, what="the refusal")
    assert recorder_error(app, "assistant") == "That shortcut is already used by Lettrick for \u201cClipboard history\u201d."
    assert caps(app, "assistant") == "Ctrl Shift Space"
    time.sleep(1)
    assert not mapped(app, "Lettrick clipboard history")

    # Its own combination pressed into its own recorder is taken as it is, and it works again after.
    record(app, "clipboard")
    x("xdotool", "key", "ctrl+shift+v")
    wait_until(lambda: app.js("main", "return document.querySelector(\".recorder-btn[data-kind='clipboard']\")"
                                      ".getAttribute('aria-label')") == "Change shortcut", 20, what="the recorder done")
    assert recorder_error(app, "clipboard") is None
    assert not mapped(app, "Lettrick clipboard history")
    x("xdotool", "key", "ctrl+shift+v")
    wait_until(lambda: mapped(app, "Lettrick clipboard history"), 20, what="the clipboard popup")
    app.plugin("window", "hide", {"label": "clipboard"})
    wait_until(lambda: not mapped(app, "Lettrick clipboard history"), 20, what="the popup hidden")

    # Escape ends the listening: the shortcuts act again.
    x("xdotool", "windowactivate", str(next(w["id"] for w in windows_of(app.pid())
                                            if w["name"] == "Lettrick" and w["mapped"])), check=False)
    record(app, "capture")
    x("xdotool", "key", "Escape")
    wait_until(lambda: app.js("main", "return document.querySelector(\".recorder-btn[data-kind='capture']\")"
                                      ".getAttribute('aria-label')") == "Change shortcut", 20, what="recording ended")
    x("xdotool", "key", "ctrl+shift+v")
    wait_until(lambda: mapped(app, "Lettrick clipboard history"), 20, what="the clipboard popup after Escape")
