"""Reminders from the hidden main window of the real program: a notification to the stand-in
notification server on the session bus, the alarm window ringing on the default sink, snoozes,
and nothing repeated after a restart."""
import time

import pytest

from lettrick import have, wait_until, windows_of, x
from sounds import RING_EVERY_S, SpeakerRecording, sound_spans

pytestmark = pytest.mark.skipif(not all(have(p) for p in ("parecord", "xdotool", "xwininfo")),
                                reason="needs parecord, xdotool and xwininfo")

CHECK_EVERY_S = 15
MINUTE = 60


def seed(app, events, **settings):
    """Stores the settings and a calendar's events in the main page, as the calendar page and sync
    would; the calendar cannot be read again, so synchronisation keeps its events."""
    app.js("main", """
        localStorage.setItem('lettrick-settings', JSON.stringify(arguments[0]));
        localStorage.setItem('lettrick-calendars', JSON.stringify([{id: 'cal-1', kind: 'link', name: 'Work'}]));
        localStorage.setItem('lettrick-events', JSON.stringify(arguments[1]));
        return null""", settings, events)


def event(eid, start_s, join=True):
    e = {"id": eid, "calendarId": "cal-1", "title": f"Design review {eid}", "start": int(start_s * 1000),
         "end": int((start_s + 1800) * 1000), "allDay": False, "attendees": ["Ana"], "calendarName": "Work"}
    if join:
        e["joinUrl"] = "https://meet.example/abc"
    return e


def main_hidden(app):
    return app.plugin("window", "is_visible", {"label": "main"}) is False


def alarms(app):
    return app.events("alarm", "alarm")


def test_a_hidden_main_window_keeps_its_timers_on_time(start_app):
    app = start_app(args=["--hidden"])
    assert main_hidden(app)
    ticks = app.js_async("main", """
        let n = 0;
        const id = setInterval(() => n++, 100);
        await new Promise((r) => setTimeout(r, 3000));
        clearInterval(id);
        return n""")
    # On time: some 30 ticks; a throttled page would manage 3.
    assert ticks >= 20, f"{ticks} ticks of 100 ms in 3 s"


# Far enough ahead of the five minutes' lead that at least one check passes before it is due.
AHEAD_S = 5 * MINUTE + 20


@pytest.mark.slow
def test_an_event_past_the_lead_time_notifies_and_rings_once_across_a_restart(start_app, notification_server, tmp_path):
    app = start_app(args=["--hidden"])
    assert main_hidden(app)
    app.record_events("alarm", "alarm")
    t0 = time.time()
    seed(app, [event("e1", t0 + AHEAD_S)], notifyBefore=5, alarmBefore=5, alarmSound="chime", alarmRepeat=True)
    due = t0 + AHEAD_S - 5 * MINUTE
    wait_until(lambda: time.time() > due - 8, MINUTE, interval=0.5, what="shortly before the reminder")
    assert notification_server() == [] and alarms(app) == [], "reminded before the lead time"
    speaker = SpeakerRecording(tmp_path / "alarm.wav")
    try:
        [note] = wait_until(notification_server, CHECK_EVERY_S + 25, interval=0.2, what="the notification")
        noticed = time.time()
        assert note["summary"] == "Design review e1"
        assert note["body"] == "Starts in 5 min. Open Lettrick to join and record."
        assert due - 1 <= noticed <= due + CHECK_EVERY_S + 3, f"{noticed - due:.1f} s after it was due"

        [ring] = wait_until(lambda: alarms(app), 10, what="the alarm")
        assert ring["payload"]["event"]["id"] == "e1"
        assert (ring["payload"]["sound"], ring["payload"]["repeat"]) == ("chime", True)
        assert app.plugin("window", "is_visible", {"label": "alarm"}) is True
        screen_w = int(x("xdotool", "getdisplaygeometry").split()[0])
        # The window takes its card's height (12 px of margin around it).
        inner = app.js("alarm", "return Math.ceil(document.querySelector('.alarm').getBoundingClientRect().height)")
        [card] = wait_until(lambda: [w for w in windows_of(app.pid()) if w["mapped"] and w["width"] == 380
                                     and w["height"] == inner + 24], 10, what=f"the alarm window {inner + 24} high")
        assert card["height"] < 196
        assert (card["x"], card["y"]) == (screen_w - 400, 40)
        assert app.js("alarm", "return document.querySelector('.alarm-title').textContent") == "Design review e1"
        time.sleep(3 * RING_EVERY_S + 1)
    finally:
        heard = speaker.stop()
    starts = [b for b, _ in sound_spans(heard, 48000, gap_s=0.3)]
    assert len(starts) >= 4, f"rings at {starts}"
    gaps = [b - a for a, b in zip(starts, starts[1:])]
    assert all(abs(g - RING_EVERY_S) < 0.4 for g in gaps), f"rings {gaps} apart"
    assert main_hidden(app)

    # A restart shows nothing already shown, though the event is still ahead.
    app.stop()
    again = start_app(home=app.home, args=["--hidden"])
    again.record_events("alarm", "alarm")
    time.sleep(CHECK_EVERY_S + 6)
    assert [e["id"] for e in again.stored("lettrick-events")] == ["e1"]
    assert len(notification_server()) == 1
    assert alarms(again) == []


@pytest.mark.slow
def test_a_snoozed_alarm_rings_again_after_its_minutes(start_app):
    app = start_app(args=["--hidden"])
    app.record_events("alarm", "alarm")
    seed(app, [event("s1", time.time() + 3 * MINUTE, join=False)], notifyBefore=-1, alarmBefore=5, alarmRepeat=False)
    wait_until(lambda: alarms(app), CHECK_EVERY_S + 10, interval=0.2, what="the alarm")
    assert app.js("alarm", "return document.querySelector('.alarm-actions .btn-primary').textContent") == " Record"

    # The card's own button: the window goes, the main window stays hidden, the snooze is stored.
    pressed = time.time()
    app.js("alarm", "[...document.querySelectorAll('button')].find(b => b.textContent === 'Snooze 5 min').click(); return null")
    wait_until(lambda: app.plugin("window", "is_visible", {"label": "alarm"}) is False, what="the alarm window to hide")
    stored = lambda: app.stored("lettrick-snoozes") or {}  # noqa: E731
    wait_until(lambda: "s1" in stored(), what="the snooze")
    assert abs(stored()["s1"] / 1000 - (pressed + 5 * MINUTE)) < 10
    assert main_hidden(app)

    # A shorter snooze sent the same way (20 s, shorter than any button's) replaces it, and rings
    # once it is up.
    short_s = 20
    ring = alarms(app)[0]["payload"]["event"]
    app.js_async("alarm", "await fetch('/__plugin/event/emit_to', {method: 'POST', body: JSON.stringify("
                          "{target: 'main', event: 'alarm-action', payload: {type: 'snooze', event: args[0], minutes: args[1]}})})",
               ring, short_s / MINUTE)
    wait_until(lambda: abs(stored().get("s1", 0) / 1000 - (time.time() + short_s)) < 5, what="the shorter snooze",
               seen=stored)
    snoozed = time.time()
    wait_until(lambda: len(alarms(app)) == 2, short_s + CHECK_EVERY_S + 10, interval=0.5, what="the snoozed alarm",
               seen=lambda: f"{len(alarms(app))} alarm(s), snoozes {stored()}")
    assert time.time() >= snoozed + short_s - 3
    assert stored() == {}
    assert app.plugin("window", "is_visible", {"label": "alarm"}) is True
