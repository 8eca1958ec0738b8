"""Meetings end to end in the real program: speech from espeak-ng played into the test
microphone through real PulseAudio, recorded, cut into pieces, written down by the stand-in AI
service with speakers, summed up and turned into tasks; imports chosen in the file dialog; a
file the program cannot read, also after a restart."""
import base64
import json
import os
import shutil
import struct
import subprocess
import time
import urllib.request

import pytest

from apps import TrayMenu
from lettrick import CallError, ended, have, wait_until
from test_plugins_dialog import keys, press_return_until, type_text, window_named

pytestmark = pytest.mark.skipif(not all(have(p) for p in ("xdotool", "ffmpeg", "espeak-ng", "paplay")),
                                reason="needs xdotool, ffmpeg, espeak-ng and paplay")

SPEECH = ("Good morning everyone. Thanks for joining the planning call. Sam will send the meeting notes "
          "by Friday, and we will book the follow-up call for next week. Does anyone have questions?")


def admin(base, path):
    port = base.rsplit(":", 1)[1]
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/__admin/{path}", timeout=10) as f:
        return json.load(f)


def sent(base, path):
    return [r["json"] for r in admin(base, "log") if r["path"] == path]


def wav_format(b64):
    """(channels, rate, bits, seconds) of a WAV file sent as Base64."""
    data = base64.b64decode(b64)
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    _, _, channels, rate, _, _, bits = struct.unpack_from("<IHHIIHH", data, 16)
    size, = struct.unpack_from("<I", data, 40)
    return channels, rate, bits, size / (rate * channels * bits // 8)


def meetings(app):
    return (app.stored("lettrick-meetings") or [])


def open_meetings_page(app):
    try:
        app.call("recording_status")
    except CallError as e:
        pytest.skip(f"this build has no meeting recorder: {e}")
    app.js("main", "document.querySelector('[data-page=\"meetings\"]').click()")
    wait_until(lambda: app.js("main", "const h = document.querySelector('h1'); return h && h.textContent") == "Meetings",
               20, what="the meetings page")


def click(app, text):
    app.js("main", "const b = [...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]);"
                   "b.click()", text)


def page_has(app, text):
    return app.js("main", "return document.body.innerText.includes(arguments[0])", text)


def recordings(app):
    return os.path.join(app.home, ".local", "share", "com.lettrick.desktop", "recordings")


def speech(tmp_path, seconds):
    """espeak-ng speech repeated to at least `seconds`, as a 48 kHz WAV file."""
    one = tmp_path / "speech-once.wav"
    subprocess.run(["espeak-ng", "-w", str(one), SPEECH], check=True, timeout=60)
    out = tmp_path / "speech.wav"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-stream_loop", "-1", "-i", str(one), "-t", str(seconds),
                    "-ar", "48000", str(out)], check=True, timeout=60)
    return out


def choose_in_dialog(app, path):
    window_named("Choose a recording to write down")
    keys("ctrl+l")
    type_text(str(path))
    press_return_until(lambda: app.js("main", "return !!document.querySelector('.title-field')"), "the import to open")


@pytest.mark.slow
def test_a_live_meeting_is_written_down_with_speakers_summed_up_and_turned_into_tasks(start_app, ai_service, tmp_path):
    app = start_app(env={"LETTRICK_SERVICE_BASE": ai_service})
    open_meetings_page(app)
    app.record_events("main", "audio-chunk", "audio-done")
    player = subprocess.Popen(["paplay", "--latency-msec=20", "--device=micsink", str(speech(tmp_path, 100))])
    try:
        time.sleep(2.5)  # a fresh null sink delivers its first sound late
        click(app, "Start recording")
        wait_until(lambda: page_has(app, "Stop and summarise"), 30, what="the live card")
        started = time.monotonic()
        assert page_has(app, "recording goes on from the tray")
        wait_until(lambda: app.events("main", "audio-chunk"), 90, what="the first piece")
        wait_until(lambda: page_has(app, "1 minute written down so far."), 60, what="the first piece written down")
        time.sleep(max(0.0, 75 - (time.monotonic() - started)))
        click(app, "Stop and summarise")
    finally:
        player.terminate()
        player.wait(10)

    ready = wait_until(lambda: next((m for m in meetings(app) if m["status"] == "ready" and m.get("tasksState") == "done"),
                                    None), 90, what="the meeting ready with its tasks")
    assert ready["source"] == "live" and ready["complete"] is True
    assert [c["index"] for c in ready["chunks"]] == [0, 1]
    assert ready["seconds"] == pytest.approx(75, abs=4)
    assert ready["summary"].startswith("Overview")
    assert {s["speaker"] for c in ready["chunks"] for s in c["segments"]} == {"You", "Speaker 2"}

    pieces = sent(ai_service, "/v1/ai/transcribe")
    assert len(pieces) == 2
    formats = [wav_format(p["audio"]) for p in pieces]
    assert [f[:3] for f in formats] == [(1, 16000, 16)] * 2
    assert formats[0][3] == pytest.approx(60, abs=2) and formats[1][3] == pytest.approx(15, abs=4)
    assert all(p["speakers"] is True and p["mimeType"] == "audio/wav" for p in pieces)
    assert pieces[0]["youSpoke"], "the microphone's speech is marked as the user's"
    assert "previous" not in pieces[0] and pieces[1]["previous"].startswith("You: ")
    assert len(sent(ai_service, "/v1/ai/summarize")) == 1
    assert len(sent(ai_service, "/v1/ai/tasks")) == 1
    wait_until(lambda: not os.path.exists(os.path.join(recordings(app), ready["id"])), 20,
               what="the recording folder removed")

    # Stopping opened the meeting in place; from the list it opens again on its summary.
    assert app.js("main", "return !!document.querySelector('.meeting-detail')")
    app.js("main", "document.querySelector('.meeting-detail .back-link').click()")
    wait_until(lambda: app.js("main", "return document.querySelectorAll('.meeting-row').length"), 20, what="the list")
    app.js("main", "[...document.querySelectorAll('.meeting-row')][0].click()")
    wait_until(lambda: page_has(app, "Send the meeting notes") and page_has(app, "Book the follow-up call"), 20,
               what="the tasks listed")


def test_an_imported_mp3_gives_pieces_of_a_minute_and_ends_ready(start_app, ai_service, tmp_path):
    mp3 = tmp_path / "Planning call.mp3"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", str(speech(tmp_path, 150)), "-c:a", "libmp3lame",
                    str(mp3)], check=True, timeout=60)
    app = start_app(env={"LETTRICK_SERVICE_BASE": ai_service})
    open_meetings_page(app)
    app.record_events("main", "audio-chunk")
    click(app, "Transcribe a file")
    choose_in_dialog(app, mp3)
    ready = wait_until(lambda: next((m for m in meetings(app) if m["status"] == "ready"), None), 120,
                       what="the import ready")
    assert ready["source"] == "file" and ready["fileName"] == "Planning call.mp3" and ready["title"] == "Planning call"
    seconds = [c["payload"]["seconds"] for c in app.events("main", "audio-chunk")]
    assert seconds == pytest.approx([60, 60, 30], abs=0.5)
    assert ready["seconds"] == pytest.approx(150, abs=0.5)
    assert [wav_format(p["audio"])[:3] for p in sent(ai_service, "/v1/ai/transcribe")] == [(1, 16000, 16)] * 3
    app.js("main", "document.querySelector('.back-link').click()")
    wait_until(lambda: app.js("main", "return [...document.querySelectorAll('.meeting-row .pill')].map(p => p.textContent)")
               == ["Ready"], 30, what="the list's Ready pill")


def test_a_file_that_cannot_be_read_needs_attention_also_after_a_restart(start_app, ai_service, tmp_path):
    bad = tmp_path / "voice memo.m4a"
    bad.write_bytes(os.urandom(64 * 1024))
    # No ffmpeg on the program's PATH: nothing can convert what the decoder refuses.
    bare = tmp_path / "bin"
    bare.mkdir()
    os.symlink(shutil.which("WebKitWebDriver"), bare / "WebKitWebDriver")
    env = {"LETTRICK_SERVICE_BASE": ai_service, "PATH": str(bare)}
    app = start_app(env=env)
    open_meetings_page(app)
    click(app, "Transcribe a file")
    choose_in_dialog(app, bad)
    failed = wait_until(lambda: next((m for m in meetings(app) if m["status"] == "error"), None), 60,
                        what="the import in error")
    assert failed["complete"] is True and failed["error"]
    wait_until(lambda: page_has(app, failed["error"]), 20, what="the error shown")
    home = app.home
    # WebKit writes local storage to disk a moment after the page does; a user restarts later.
    time.sleep(3)
    app.stop()

    again = start_app(env=env, home=home)
    open_meetings_page(again)
    wait_until(lambda: again.js("main", "return [...document.querySelectorAll('.meeting-row .pill')]"
                                        ".map(p => p.textContent)") == ["Needs attention"], 30,
               what="the pill after a restart")
    assert sent(ai_service, "/v1/ai/transcribe") == []


def test_a_meeting_quit_from_the_tray_keeps_its_piece_in_progress(panel, start_app, ai_service, tmp_path):
    env = {"LETTRICK_SERVICE_BASE": ai_service}
    app = start_app(env=env)
    open_meetings_page(app)
    player = subprocess.Popen(["paplay", "--latency-msec=20", "--device=micsink", str(speech(tmp_path, 60))])
    try:
        time.sleep(2.5)  # a fresh null sink delivers its first sound late
        click(app, "Start recording")
        wait_until(lambda: page_has(app, "Stop and summarise"), 30, what="the live card")
        rec = meetings(app)[0]["id"]
        time.sleep(12)
        pid = app.pid()
        TrayMenu(panel).click("Quit Lettrick")
        wait_until(lambda: not app.alive(), 20, what="the program to end")
    finally:
        player.terminate()
        player.wait(10)
    home = app.home
    app.stop()
    ended(pid)

    # The piece in progress is a finished piece of about 12 s.
    piece = os.path.join(recordings(app), rec, "chunk-0000.wav")
    data = open(piece, "rb").read()
    riff, = struct.unpack_from("<I", data, 4)
    size, = struct.unpack_from("<I", data, 40)
    assert riff == 36 + size and len(data) == 44 + size
    assert size / 32000 == pytest.approx(12, abs=2.5)
    # As a kill would leave it, with its sizes never written: the restart reads it all the same.
    with open(piece, "r+b") as f:
        f.seek(4), f.write(b"\0\0\0\0"), f.seek(40), f.write(b"\0\0\0\0")

    again = start_app(env=env, home=home)
    ready = wait_until(lambda: next((m for m in meetings(again) if m["id"] == rec and m["status"] == "ready"), None),
                       90, what="the quit meeting written down")
    assert [c["index"] for c in ready["chunks"]] == [0]
    assert ready["seconds"] == pytest.approx(size / 32000, abs=0.01)
    formats = [wav_format(p["audio"]) for p in sent(ai_service, "/v1/ai/transcribe")]
    assert len(formats) == 1 and formats[0][:3] == (1, 16000, 16)
    assert formats[0][3] == pytest.approx(size / 32000, abs=0.01)


def test_an_import_running_at_quit_needs_attention_after_the_restart(panel, start_app, ai_service, tmp_path):
    # A file only the converter reads, and a converter that takes its time: the import still runs at the quit.
    opus = tmp_path / "Long call.opus"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", str(speech(tmp_path, 20)), "-c:a", "libopus",
                    str(opus)], check=True, timeout=60)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    os.symlink(shutil.which("WebKitWebDriver"), bin_dir / "WebKitWebDriver")
    slow = bin_dir / "ffmpeg"
    slow.write_text(f"#!/bin/sh\nsleep 60\nexec {shutil.which('ffmpeg')} \"$@\"\n")
    slow.chmod(0o755)
    env = {"LETTRICK_SERVICE_BASE": ai_service, "PATH": f"{bin_dir}:/usr/bin:/bin"}
    app = start_app(env=env)
    open_meetings_page(app)
    click(app, "Transcribe a file")
    choose_in_dialog(app, opus)
    rec = wait_until(lambda: next((m["id"] for m in meetings(app) if m["source"] == "file"), None), 20,
                     what="the import's record")
    time.sleep(2)  # WebKit writes local storage to disk a moment after the page does
    pid = app.pid()
    TrayMenu(panel).click("Quit Lettrick")
    wait_until(lambda: not app.alive(), 20, what="the program to end")
    home = app.home
    app.stop()
    ended(pid)

    again = start_app(env=env, home=home)
    failed = wait_until(lambda: next((m for m in meetings(again) if m["id"] == rec and m["status"] == "error"), None),
                        30, what="the cut-short import in error")
    assert failed["complete"] is True and failed["error"].startswith("The import stopped when Lettrick quit.")
    open_meetings_page(again)
    wait_until(lambda: again.js("main", "return [...document.querySelectorAll('.meeting-row .pill')]"
                                        ".map(p => p.textContent)") == ["Needs attention"], 30,
               what="the pill after a restart")
