"""The stores under load in the real program: with a calendar larger than local storage's whole
quota and local storage itself nearly full, a meeting imported from a dropped file is kept (or
the page says it could not be stored) and no other store loses anything; a 10 MB transcript
answer ends the meeting in a state the user can act on."""
import json
import subprocess
import urllib.request

import pytest

from lettrick import have, wait_until

pytestmark = pytest.mark.skipif(not have("ffmpeg"), reason="needs ffmpeg")

CALENDAR_EVENTS = 12000  # about 6 MB: more than local storage holds in all


def admin(base, path, body):
    port = base.rsplit(":", 1)[1]
    req = urllib.request.Request(f"http://127.0.0.1:{port}/__admin/{path}", data=json.dumps(body).encode(),
                                 method="POST", headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=60) as f:
        return json.load(f)


def tone_file(tmp_path, name):
    audio = tmp_path / name
    subprocess.run(["ffmpeg", "-loglevel", "error", "-f", "lavfi", "-i", "sine=frequency=440:duration=3", str(audio)],
                   check=True, timeout=60)
    return audio


def open_meetings(app):
    app.js("main", "document.querySelector('[data-page=\"meetings\"]').click()")
    wait_until(lambda: app.js("main", "const h = document.querySelector('h1'); return h && h.textContent") == "Meetings",
               30, what="the meetings page")


def drop_file(app, path):
    """The shell's news of a file dropped on the main window (the real drag is tested elsewhere)."""
    app.plugin("event", "emit_to", {"target": "main", "event": "drag-drop", "payload": {"type": "enter", "paths": []}})
    app.plugin("event", "emit_to", {"target": "main", "event": "drag-drop",
                                    "payload": {"type": "drop", "paths": [str(path)]}})


def meeting_named(app, file_name):
    return next((m for m in app.stored("lettrick-meetings") or [] if m.get("fileName") == file_name), None)


def notices(app):
    return app.js("main", "return [...document.querySelectorAll('[data-notice=store]')].map(n => n.textContent)")


def fill_local_storage(app):
    """Fills the origin's local storage until it refuses more; returns the characters it took."""
    return app.js("main", """
        const chunk = 'x'.repeat(64 * 1024);
        let n = 0;
        try { for (;;) { localStorage.setItem('filler-' + n, chunk); n++; } } catch (e) {}
        return n * chunk.length""")


def test_with_a_large_calendar_and_local_storage_full_an_imported_meeting_is_kept(start_app, ai_service, tmp_path):
    app = start_app(env={"LETTRICK_SERVICE_BASE": ai_service})
    events = [{"id": f"e{i}", "calendarId": "cal-big", "title": f"Event {i} " + "d" * 400, "start": 1_900_000_000_000 + i,
               "end": 1_900_000_600_000 + i, "allDay": False, "attendees": [], "calendarName": "Big"}
              for i in range(CALENDAR_EVENTS)]
    app.put_stored("lettrick-events", events)
    # A feed the program cannot read again: synchronisation keeps its events.
    app.js("main", "localStorage.setItem('lettrick-calendars', JSON.stringify([{id: 'cal-big', kind: 'link', name: 'Big'}]))")
    app.reload()
    assert fill_local_storage(app) > 1_000_000
    assert len(app.stored("lettrick-events")) == CALENDAR_EVENTS

    open_meetings(app)
    drop_file(app, tone_file(tmp_path, "Full house.wav"))

    def outcome():
        if (meeting_named(app, "Full house.wav") or {}).get("status") == "ready":
            return "kept"
        said = [n for n in notices(app) if "meetings" in n]
        return said and f"said: {said[0]}"

    result = wait_until(outcome, 60, what="the imported meeting kept or a sentence saying it was not")
    assert result == "kept" or result == "said: Could not save the meetings: the storage is full.", result
    # A setting saved meanwhile is kept too, and nothing of the calendar went.
    app.js("mic", "document.querySelector('.mic-hide').click()")
    wait_until(lambda: json.loads(app.store_files().get("lettrick-settings", "{}")).get("showMic") is False, 20,
               what="the setting's file")
    assert notices(app) == []

    app.stop()
    again = start_app(home=app.home, env={"LETTRICK_SERVICE_BASE": ai_service})
    assert len(again.stored("lettrick-events")) == CALENDAR_EVENTS
    assert (meeting_named(again, "Full house.wav") or {}).get("status") == "ready"
    assert again.stored("lettrick-settings")["showMic"] is False


def test_a_ten_megabyte_transcript_ends_the_meeting_ready_or_needing_the_user(start_app, ai_service, tmp_path):
    text = "word " * (2 * 1024 * 1024)  # 10 MiB
    admin(ai_service, "script", {"path": "/v1/ai/transcribe", "body": {"text": text}})
    app = start_app(env={"LETTRICK_SERVICE_BASE": ai_service})
    open_meetings(app)
    drop_file(app, tone_file(tmp_path, "Long answer.wav"))

    def settled():
        m = meeting_named(app, "Long answer.wav")
        return m if m and m.get("status") not in ("recording", "processing", "transcribing", "importing") else None

    meeting = wait_until(settled, 120, what="the meeting to leave transcribing",
                         seen=lambda: str({k: v for k, v in (meeting_named(app, "Long answer.wav") or {}).items()
                                           if k != "chunks"}))
    # Ready, with the whole answer kept: the user reads, copies, exports or deletes it.
    assert meeting["status"] == "ready", {k: v for k, v in meeting.items() if k != "chunks"}
    assert sum(len(c.get("text", "")) for c in meeting["chunks"]) >= len(text.strip())
    wait_until(lambda: app.js("main", "return [...document.querySelectorAll('button')].filter(b => !b.disabled)"
                                      ".map(b => b.textContent.trim())"), 30, what="the detail view's buttons")
    buttons = app.js("main", "return [...document.querySelectorAll('button')].filter(b => !b.disabled).map(b => b.textContent.trim())")
    assert {"Copy", "Export", "Delete"} <= set(buttons), buttons
    assert app.js("main", "return document.body.innerText.includes('word word word')")
    assert notices(app) == []

    app.stop()
    again = start_app(home=app.home, env={"LETTRICK_SERVICE_BASE": ai_service})
    assert (meeting_named(again, "Long answer.wav") or {}).get("status") == "ready"
