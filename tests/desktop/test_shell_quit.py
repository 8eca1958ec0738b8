"""Nothing lost at quit, nothing missed at start: what the pages save just before the program ends
(Quit in the tray, SIGTERM, the session bus going away) is there after a restart, and an event
sent to a window right after start reaches its page."""
import json
import os
import signal
import subprocess
import time

import pytest

import lettrick
from apps import TrayMenu
from lettrick import Lettrick, have, wait_until

MEETING = {"id": "rec-1", "title": "Planning", "source": "file", "fileName": "planning.wav", "createdAt": 1000,
           "seconds": 60, "status": "ready", "complete": True, "chunks": [], "language": "auto", "summary": "S"}


def open_page(app, page, ready):
    app.js("main", "document.querySelector(`[data-page='${arguments[0]}']`).click()", page)
    wait_until(lambda: app.js("main", "return !!document.querySelector(arguments[0])", ready), 20, what=f"the {page} page")


def change_everything(app, mark):
    """The meeting's notes typed into its box (the meetings are in IndexedDB, whose transactions are
    on disk once complete), then a setting and a task changed as a user does."""
    open_page(app, "meetings", ".meeting-row")
    app.js("main", "document.querySelector('.meeting-row').click()")
    wait_until(lambda: app.js("main", "const t = [...document.querySelectorAll('[role=tab]')].find(b => b.textContent === 'My notes');"
                                      "if (t) t.click(); return !!document.querySelector('textarea.notes-box')"),
               20, what="the notes box")
    # Typed, then the box is left: the page saves at once.
    app.js("main", """
        const box = document.querySelector('textarea.notes-box');
        box.focus();
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(box, arguments[0]);
        box.dispatchEvent(new Event('input', {bubbles: true}));
        box.blur();
        return null""", f"notes {mark}")
    change_setting_and_task(app, mark)


def change_setting_and_task(app, mark):
    """The mic hidden by its own button (a setting) and a task titled `mark` added on the tasks
    page, one right after the other."""
    open_page(app, "tasks", "input[aria-label='New task']")
    app.js("main", """
        const input = document.querySelector("input[aria-label='New task']");
        Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
        input.dispatchEvent(new Event('input', {bubbles: true}));
        return null""", mark)
    wait_until(lambda: app.js("mic", "return !!document.querySelector('.mic-hide')"), 20, what="the mic's hide button")
    app.js("mic", "document.querySelector('.mic-hide').click()")
    app.js("main", "document.querySelector('form.task-add').requestSubmit()")


def check_everything(home, mark):
    again = Lettrick.start(home=home)
    try:
        settings = again.stored("lettrick-settings")
        assert (settings or {}).get("showMic") is False, "the setting was lost"
        assert [t["title"] for t in again.stored("lettrick-tasks") or []] == [mark], "the task was lost"
        wait_until(lambda: again.js("main", "return document.readyState === 'complete'"), 20)
        notes = [m.get("notes") for m in again.stored("lettrick-meetings") or []]
        assert notes == [f"notes {mark}"], "the meeting's notes were lost"
    finally:
        again.stop()


def quit_from_tray(app, panel, _bus):
    TrayMenu(panel).click("Quit Lettrick")


def quit_by_sigterm(app, _panel, _bus):
    os.kill(app.pid(), signal.SIGTERM)


def quit_with_the_session(app, _panel, bus):
    bus.terminate()


@pytest.fixture
def own_bus(tmp_path, monkeypatch):
    """A session bus of the program's own, to end while it runs. Only the program uses it (through
    a wrapper that sets its address): the WebDriver, which ends the program when it ends itself,
    stays on the desktop's bus."""
    proc = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--print-address=1"], stdout=subprocess.PIPE,
                            text=True)
    address = proc.stdout.readline().strip()
    wrapper = tmp_path / "lettrick"
    wrapper.write_text(f"#!/bin/sh\nDBUS_SESSION_BUS_ADDRESS='{address}' exec '{os.path.abspath(lettrick.BIN)}' \"$@\"\n")
    wrapper.chmod(0o755)
    monkeypatch.setattr(lettrick, "BIN", str(wrapper))
    yield proc
    if proc.poll() is None:
        proc.terminate()
    proc.wait(10)


@pytest.mark.parametrize("how", ["tray", "sigterm", "session-bus"])
def test_changes_made_just_before_the_end_outlive_it(how, panel, request, start_app):
    bus = request.getfixturevalue("own_bus") if how == "session-bus" else None
    first = start_app()
    if how == "tray":
        TrayMenu(panel)  # the panel's news of this first program's tray item
    first.put_stored("lettrick-meetings", [MEETING])
    first.stop()

    app = Lettrick.start(home=first.home)
    try:
        mark = f"m{time.monotonic_ns()}"
        logged = len(app.log())
        change_everything(app, mark)
        time.sleep(0.1)
        {"tray": quit_from_tray, "sigterm": quit_by_sigterm, "session-bus": quit_with_the_session}[how](app, panel, bus)
        wait_until(lambda: not app.alive(), 20, what="the program to end")
        # WebKit's processes ended before the program did. (With the session bus they end by
        # themselves at once, so the small stores are files of ours, written at each save.)
        if how != "session-bus":
            assert "pages-released ended" in app.log()[logged:], app.log()[logged:][-3000:]
    finally:
        app.stop()
    check_everything(first.home, mark)


def test_an_alarm_sent_while_its_page_starts_is_shown(start_app):
    # The page of the alarm window loads again; an alarm sent meanwhile, before its view listens,
    # is held by the shell until the page says it listens (as at the program's start).
    app = start_app(args=["--hidden"])
    loads = app.log().count("page-loading alarm")
    app.js("alarm", "setTimeout(() => location.reload(), 0); return null")
    wait_until(lambda: app.log().count("page-loading alarm") > loads, 20, what="the alarm page loading again")
    now = int(time.time() * 1000)
    app.plugin("event", "emit_to", {"target": "alarm", "event": "alarm", "payload": {
        "event": {"id": "e1", "calendarId": "c", "title": "Held at start", "start": now + 60000, "end": now + 3600000,
                  "allDay": False, "attendees": [], "calendarName": "Work"},
        "sound": "none", "repeat": False}})
    wait_until(lambda: app.js("alarm", "return document.body.innerText.includes('Held at start')"), 20,
               what="the alarm shown")


def test_a_page_loaded_again_finds_the_stores_as_last_saved(start_app):
    # The stores reach a page before its scripts run; a page that loads again (as after a crash of
    # the web process) must find the latest values, not those of the program's start.
    app = start_app(args=["--hidden"])
    change_setting_and_task(app, "reloaded")
    wait_until(lambda: "reloaded" in app.store_files().get("lettrick-tasks", ""), 20, what="the task's file")
    assert json.loads(app.store_files()["lettrick-settings"])["showMic"] is False
    app.reload()
    assert app.stored("lettrick-settings")["showMic"] is False
    open_page(app, "tasks", "input[aria-label='Task']")
    assert app.js("main", "return [...document.querySelectorAll(\"input[aria-label='Task']\")].map(i => i.value)") == [
        "reloaded"]
