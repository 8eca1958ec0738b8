"""The clipboard history in the real program: copies made with xclip and a password-manager-like
owner, the history file, and the popup pasting into mousepad."""
import json
import os
import signal
import stat
import time

import pytest

from apps import Clip, ClipOwner, Mousepad, clipboard
from lettrick import have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not (have("mousepad") and have("xclip") and have("xdotool")),
                                reason="needs mousepad, xclip and xdotool")


def history_path(app):
    return os.path.join(app.home, ".local", "share", "com.lettrick.desktop", "clipboard-history.json")


def listed(app):
    return [i["text"] for i in app.call("clipboard_list")]


@pytest.fixture
def owners():
    """Clipboard owners (xclip, or the fixture owner with keyword arguments), stopped after the test."""
    made = []

    def make(text, **kwargs):
        made.append(ClipOwner(text, **kwargs) if kwargs else Clip(text))
        return made[-1]

    yield make
    for o in made:
        o.stop()


def popup(app):
    found = [w for w in windows_of(app.pid()) if w["name"] == "Lettrick clipboard history"]
    return found[0] if found else None


def popup_mapped(app):
    """Whether the popup is shown; None while X does not name it (a look can miss on a busy machine)."""
    w = popup(app)
    return None if w is None else w["mapped"]


def test_copies_are_listed_trimmed_newest_first_and_saved_privately(app, owners):
    owners("  first copy \n")
    wait_until(lambda: listed(app)[:1] == ["first copy"], 10, what="the first copy listed")
    owners("second\tcopy")
    wait_until(lambda: listed(app)[:2] == ["second\tcopy", "first copy"], 10, what="the second copy listed")
    items = app.call("clipboard_list")
    assert all(isinstance(i["id"], int) and i["createdAt"] >= i["id"] and i["pinned"] is False for i in items)

    path = history_path(app)
    with open(path, "rb") as f:
        data = f.read()
    assert json.loads(data) == items
    assert data.startswith(b'[\n  {\n    "id": ') and data.endswith(b"\n  }\n]")
    assert stat.S_IMODE(os.stat(path).st_mode) == 0o600
    assert stat.S_IMODE(os.stat(os.path.dirname(path)).st_mode) == 0o700


def test_a_kill_during_a_burst_of_copies_leaves_a_whole_file(app, owners):
    path = history_path(app)
    listed_before_kill = []
    for i in range(16):
        owners(f"burst copy {i}")
        time.sleep(0.15 if i % 2 else 0.4)
        if i == 9:
            listed_before_kill = listed(app)
        if i == 13:
            pid = app.pid()
            os.kill(pid, signal.SIGKILL)
    wait_until(lambda: not app.alive(), 10, what="the program killed")
    with open(path) as f:
        saved = [item["text"] for item in json.load(f)]
    assert listed_before_kill, "nothing was listed before the kill"
    assert set(listed_before_kill) <= set(saved)
    assert saved == sorted(saved, key=lambda t: -int(t.split()[-1]))


def test_a_password_managers_secret_is_not_recorded(app, owners, tmp_path):
    owners("an ordinary copy")
    wait_until(lambda: listed(app)[:1] == ["an ordinary copy"], 10, what="the ordinary copy")
    log = tmp_path / "asked.log"
    owners("hunter2 is my password", secret=True, log=log)
    wait_until(lambda: log.exists() and "x-kde-passwordManagerHint" in log.read_text(), 10,
               what="the watcher to ask for the hint")
    time.sleep(1.5)
    assert "UTF8_STRING" not in log.read_text()
    assert "hunter2 is my password" not in listed(app)
    with open(history_path(app)) as f:
        assert "hunter2" not in f.read()
    # The same owner without the hint is recorded.
    owners("an owner without the hint", log=tmp_path / "plain.log")
    wait_until(lambda: listed(app)[:1] == ["an owner without the hint"], 10, what="the plain copy")


def test_the_popup_pastes_an_earlier_item_into_mousepad(app, owners, tmp_path):
    pad = Mousepad(tmp_path / "paste.txt", "")
    try:
        owners("an earlier item")
        wait_until(lambda: listed(app)[:1] == ["an earlier item"], 10, what="the earlier item")
        owners("USER CLIPBOARD")
        wait_until(lambda: listed(app)[:1] == ["USER CLIPBOARD"], 10, what="the user's text")

        pad.activate()
        x("xdotool", "key", "ctrl+shift+v")
        win = wait_until(lambda: (w := popup(app)) and w["mapped"] and w, 20, what="the popup shown")
        wait_until(lambda: x("xdotool", "getactivewindow", check=False) == str(win["id"]), 10,
                   what="the popup to have the keyboard")
        wait_until(lambda: app.js("clipboard", "return document.activeElement.getAttribute('aria-label')")
                   == "Search copied text", 10, what="the search field focused")
        x("xdotool", "type", "--delay", "30", "earlier")
        wait_until(lambda: app.js("clipboard", "return [...document.querySelectorAll('.clip-text')]"
                                               ".map(e => e.textContent)") == ["an earlier item"], 10,
                   what="the search to leave the earlier item")
        x("xdotool", "key", "Tab", "Return")
        wait_until(lambda: popup_mapped(app) is False, 20, what="the popup hidden")
        wait_until(lambda: clipboard() == "USER CLIPBOARD", 10, what="the user's clipboard back")
        assert pad.save() == "an earlier item"

        # Shown again: a fresh search. Then mousepad goes away and the paste says so.
        pad.activate()
        x("xdotool", "key", "ctrl+shift+v")
        wait_until(lambda: popup_mapped(app), 20, what="the popup shown again")
        wait_until(lambda: app.js("clipboard", "return document.querySelector('.clips-search').value") == "", 10,
                   what="an empty search")
        pad.close()
        x("xdotool", "key", "Tab", "Return")
        wait_until(lambda: app.js("clipboard", "const e = document.querySelector('[role=alert]');"
                                               "return e && e.textContent") == "Mousepad is not open any more", 20,
                   what="the failure sentence")
        wait_until(lambda: popup_mapped(app), 20, what="the popup back with the sentence")
        x("xdotool", "key", "Escape")
        wait_until(lambda: popup_mapped(app) is False, 20, what="Escape to hide the popup")
    finally:
        pad.close()


def switch_position(app):
    def read():
        return app.js("main", "const s = document.querySelector('[role=switch][aria-label=\"Record copied text\"]');"
                              "return s && s.getAttribute('aria-checked')")
    return wait_until(read, 20, what="the history switch")


def open_clipboard_page(app):
    app.js("main", "location.search = '?page=clipboard'")
    time.sleep(0.5)
    app._current = None  # the page was loaded again
    return switch_position(app)


def test_the_page_shows_the_switchs_real_position_until_the_next_launch(start_app, owners):
    app = start_app()
    assert open_clipboard_page(app) == "true"
    app.js("main", "document.querySelector('[role=switch][aria-label=\"Record copied text\"]').click()")
    wait_until(lambda: switch_position(app) == "false", 10, what="the switch off")
    owners("copied while paused")
    time.sleep(1.6)
    assert "copied while paused" not in listed(app)
    # The page loaded again still shows the native switch's position.
    assert open_clipboard_page(app) == "false"

    home = app.home
    app.stop()
    again = start_app(home=home)
    assert open_clipboard_page(again) == "true"
    wait_until(lambda: listed(again)[:1] == ["copied while paused"], 10, what="recording on at the new launch")
