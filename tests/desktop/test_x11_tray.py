"""The tray icon and its menu, read and clicked over D-Bus the way a panel does."""
import time

from apps import TrayMenu
from lettrick import ended, wait_until, windows_of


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
