"""The tray icon and its menu, read and clicked over D-Bus the way a panel does."""
import os
import subprocess
import sys
import time

import pytest

from apps import TrayMenu, assistant_window, wait_assistant
from conftest import FIXTURES
from lettrick import CallError, ended, wait_until, windows_of, x


def main_mapped(app):
    return any(w["mapped"] for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["width"] == 940)


def test_tray_menu_entries_open_and_quit(panel, start_app):
    app = start_app(automation=False, args=["--hidden"])
    menu = TrayMenu(panel)
    time.sleep(0.5)
    # The floating microphone is the dictation page's to show; every other window stays hidden.
    shown = [w["name"] for w in windows_of(app.pid())
             if w["mapped"] and w["width"] > 10 and w["name"] != "Lettrick dictation"]
    assert shown == [], "--hidden shows no window"

    assert menu.item["Title"] == "Lettrick"
    # Panels know the item by the application's identifier and find its image by the name the
    # installed icon theme uses too.
    assert menu.item["Id"] == "com.lettrick.desktop"
    assert menu.item["IconName"] == "com.lettrick.desktop"
    assert menu.item["IconAccessibleDesc"] == "Lettrick"
    image = os.path.join(menu.item["IconThemePath"], "com.lettrick.desktop.png")
    with open(image, "rb") as f:
        assert f.read(8) == b"\x89PNG\r\n\x1a\n"
    entries = menu.layout()
    assert [(text, kind) for _, text, kind in entries] == [
        ("Open Lettrick", "standard"), ("Write with AI", "standard"), ("Chat", "standard"), ("Dictate", "standard"),
        ("Capture screen area", "standard"), ("Record a meeting", "standard"), ("", "separator"),
        ("Settings\u2026", "standard"), ("Quit Lettrick", "standard")]

    menu.click("Open Lettrick")
    wait_until(lambda: main_mapped(app), 20, what="the main window shown")

    menu.click("Quit Lettrick")
    try:
        assert app.proc.wait(20) == 0
    finally:
        ended(app.proc.pid)


def mapped(app, name, width=None):
    return any(w["mapped"] for w in windows_of(app.pid())
               if w["name"] == name and (width is None or w["width"] == width))


def test_every_entry_does_its_work_in_the_real_program(panel, start_app):
    app = start_app(args=["--hidden"])
    menu = TrayMenu(panel)
    app.record_events("main", "navigate")
    app.record_events("assistant", "assistant-tab")
    app.record_events("mic", "dictation-key")

    menu.click("Write with AI")
    wait_assistant(app, True)
    assert [e["payload"] for e in app.wait_event("assistant", "assistant-tab")] == ["write"]

    menu.click("Chat")
    wait_until(lambda: [e["payload"] for e in app.events("assistant", "assistant-tab")] == ["write", "chat"],
               what="the chat tab")
    assert assistant_window(app)["mapped"]

    menu.click("Dictate")
    assert [e["payload"] for e in app.wait_event("mic", "dictation-key")] == ["toggle"]

    menu.click("Record a meeting")
    wait_until(lambda: mapped(app, "Lettrick", 940), what="the main window shown")
    assert [e["payload"] for e in app.wait_event("main", "navigate")] == ["meetings"]

    menu.click("Settings\u2026")
    wait_until(lambda: [e["payload"] for e in app.events("main", "navigate")] == ["meetings", "settings"],
               what="the settings page asked for")
    assert mapped(app, "Lettrick", 940)

    menu.click("Capture screen area")
    screen = wait_until(lambda: [w for w in windows_of(app.pid()) if w["mapped"] and w["width"] >= 1900],
                        what="the capture overlay shown")
    assert len(screen) == 1
    with pytest.raises(CallError):
        app.call("capture_fullscreen")  # not available on Linux; it hides the overlay
    wait_until(lambda: not [w for w in windows_of(app.pid()) if w["mapped"] and w["width"] >= 1900],
               what="the capture overlay hidden")


def shown_windows(pid):
    """The viewable X windows of a process: (id, WM_CLASS and window-type text, x, y, width, height)."""
    out = []
    for wid in x("xdotool", "search", "--pid", str(pid), "--onlyvisible", "--name", ".*", check=False).split():
        props = x("xprop", "-id", wid, "WM_CLASS", "_NET_WM_WINDOW_TYPE", check=False)
        geo = dict(line.strip().split(":", 1) for line in x("xwininfo", "-id", wid, check=False).splitlines()
                   if ":" in line)
        out.append((wid, props, *(int(geo[k]) for k in ("Absolute upper-left X", "Absolute upper-left Y",
                                                         "Width", "Height"))))
    return out


def test_in_a_tray_without_status_items_the_icon_is_named_for_the_application_and_has_its_tooltip(start_app):
    tray = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "xembed_tray.py")], stdout=subprocess.PIPE,
                            text=True)
    try:
        assert tray.stdout.readline().strip() == "ready"
        app = start_app(automation=False, args=["--hidden"])
        icon = wait_until(lambda: [w for w in shown_windows(app.pid())
                                   if '"com.lettrick.desktop", "com.lettrick.desktop"' in w[1]], 30,
                          what="the icon docked in the tray")[0]
        _, _, left, top, width, height = icon
        cx, cy = left + width // 2, top + height // 2
        x("xdotool", "mousemove", "--sync", str(cx), str(cy))
        x("xdotool", "mousemove", "--sync", str(cx + 1), str(cy + 1))
        wait_until(lambda: [w for w in shown_windows(app.pid()) if "_NET_WM_WINDOW_TYPE_TOOLTIP" in w[1]], 20,
                   what="the icon's tooltip")
    finally:
        tray.terminate()
        tray.wait(10)
