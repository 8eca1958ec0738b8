"""Meeting recordings through a real PulseAudio daemon: tones played into the test sinks with
paplay are recorded by the program and cut into pieces."""
import json
import os
import signal
import struct
import subprocess
import sys
import time

import pytest

from lettrick import CallError, ended, wait_until

sys.path.insert(0, os.path.dirname(__file__))
from apps import TrayMenu  # noqa: E402


def tone(path, expr, seconds, channels=2):
    """A 48 kHz float WAV file with the ffmpeg expression `expr` (in t) on every channel."""
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc={'|'.join([expr] * channels)}:s=48000:d={seconds}", "-c:a", "pcm_f32le", str(path)],
                   check=True, timeout=60)
    return path


def play(path, device):
    """Plays the file into a sink; a null sink resumed from idle delivers its first sound late, so
    the sound runs a moment before a recording starts."""
    proc = subprocess.Popen(["paplay", "--latency-msec=20", f"--device={device}", str(path)])
    time.sleep(2.5)
    return proc


def wav_samples(path):
    """The 16-bit samples of one of the program's pieces, after checking its header."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:16] == b"WAVEfmt " and data[36:40] == b"data"
    riff, = struct.unpack_from("<I", data, 4)
    fmt = struct.unpack_from("<IHHIIHH", data, 16)
    size, = struct.unpack_from("<I", data, 40)
    assert fmt == (16, 1, 1, 16000, 32000, 2, 16)
    assert riff == 36 + size and len(data) == 44 + size
    return struct.unpack_from(f"<{size // 2}h", data, 44)


def member_order(app, name):
    """The member names of each recorded event `name` as the page got them (the driver sorts them)."""
    return app.js("main", "return (window.__recorded || []).filter(e => e.name === arguments[0])"
                          ".map(e => Object.keys(e.payload))", name)


def reply_text(app, command, args=None):
    return app.js_async("main", """
        const r = await fetch('/__ipc/' + args[0], {method: 'POST', body: JSON.stringify(args[1])});
        return await r.text();
    """, command, args or {})


def stop_players(*procs):
    for p in procs:
        if p.poll() is None:
            p.terminate()
        p.wait(10)


@pytest.mark.slow
def test_system_tone_gives_pieces_of_the_asked_length(app, tmp_path):
    # One full piece of the shortest length (20 s) and the rest.
    played = tone(tmp_path / "tone.wav", "0.5*sin(2*PI*1000*t)", 36)
    app.record_events("main", "recording-started", "audio-chunk", "audio-done", "audio-level")
    player = play(played, "speaker")
    try:
        rec = app.call("start_recording", {"mic": False, "system": True, "chunkSeconds": 20})
        assert rec.startswith("rec-")
        assert [e["payload"] for e in app.events("main", "recording-started")] == [rec]
        status = json.loads(reply_text(app, "recording_status"))
        assert list(status) == ["id", "startedAt", "mic", "system"]
        assert status["id"] == rec and status["mic"] is False and status["system"] is True
        time.sleep(30)
        assert app.call("stop_recording") is None
        assert app.call("recording_status") is None
        done = app.wait_event("main", "audio-done", 20)[0]["payload"]
    finally:
        stop_players(player)

    chunks = [e["payload"] for e in app.events("main", "audio-chunk")]
    assert [c["index"] for c in chunks] == [0, 1]
    assert member_order(app, "audio-done") == [["id", "chunks", "seconds"]]
    assert member_order(app, "audio-chunk") == [["id", "index", "path", "seconds", "youSpoke"]] * 2
    assert member_order(app, "audio-level")[-1] == ["mic", "system", "seconds"]
    assert done["id"] == rec and done["chunks"] == 2
    assert done["seconds"] == pytest.approx(sum(c["seconds"] for c in chunks), abs=1e-3)
    assert chunks[0]["seconds"] == pytest.approx(20, rel=0.01)
    assert 8 < chunks[1]["seconds"] < 11
    folder = os.path.join(app.home, ".local/share/com.lettrick.desktop/recordings", rec)
    assert sorted(os.listdir(folder)) == ["chunk-0000.wav", "chunk-0001.wav"]
    for c in chunks:
        assert c["youSpoke"] == [] and c["path"] == os.path.join(folder, f"chunk-{c['index']:04d}.wav")
        samples = wav_samples(c["path"])
        assert len(samples) == round(c["seconds"] * 16000)
    peak = max(abs(s) for s in wav_samples(chunks[0]["path"]))
    assert 15500 < peak <= 16384
    levels = [e["payload"] for e in app.events("main", "audio-level")]
    assert levels
    assert all(lv["mic"] == 0.0 for lv in levels)
    assert max(lv["system"] for lv in levels) == pytest.approx(0.5, abs=0.03)

    # read_chunk hands back the piece's bytes exactly.
    got = app.call("read_chunk", {"path": chunks[1]["path"]})
    assert bytes(got["bytes"]) == open(chunks[1]["path"], "rb").read()


def test_speech_segments_follow_the_louder_microphone(app, tmp_path):
    # The microphone's tone is on for 4 s and off for 4 s; the computer plays a quieter steady tone.
    mic = tone(tmp_path / "mic.wav", "0.1*sin(2*PI*440*t)*lt(mod(t\\,8)\\,4)", 30, channels=1)
    speaker = tone(tmp_path / "speaker.wav", "0.05*sin(2*PI*700*t)", 30)
    app.record_events("main", "audio-chunk", "audio-done")
    players = [play(speaker, "speaker"), play(mic, "micsink")]
    rec = app.call("start_recording", {"mic": True, "system": True, "chunkSeconds": 20})
    try:
        chunk = app.wait_event("main", "audio-chunk", 40)[0]["payload"]
        app.call("stop_recording")
        app.wait_event("main", "audio-done", 20)
    finally:
        stop_players(*players)
    assert chunk["id"] == rec
    segments = chunk["youSpoke"]
    # The first and the last segment may be cut by the piece's ends.
    assert len(segments) >= 3, segments
    for start, end in segments[1:-1]:
        assert end - start == pytest.approx(4, abs=0.6)
    starts = [s for s, _ in segments[1:]]
    for a, b in zip(starts, starts[1:]):
        assert b - a == pytest.approx(8, abs=0.6)
    for (_, end), (start, _) in zip(segments, segments[1:]):
        assert start - end == pytest.approx(4, abs=0.6)


def test_a_second_start_answers_the_running_recording(app):
    with pytest.raises(CallError) as e:
        app.call("start_recording", {"mic": False, "system": False, "chunkSeconds": 60})
    assert str(e.value) == "Choose at least one sound source."
    app.record_events("main", "audio-done")
    rec = app.call("start_recording", {"mic": True, "system": False, "chunkSeconds": 60})
    assert app.call("start_recording", {"mic": False, "system": True, "chunkSeconds": 5}) == rec
    assert app.call("recording_status")["mic"] is True
    app.call("stop_recording")
    done = app.wait_event("main", "audio-done", 20)[0]["payload"]
    assert done["id"] == rec


def test_without_a_sound_server_the_start_fails_at_once(start_app, tmp_path):
    app = start_app(env={"PULSE_SERVER": f"unix:{tmp_path}/no-such-socket"})
    took = app.js_async("main", """
        const t0 = performance.now();
        const r = await fetch('/__ipc/start_recording', {method: 'POST',
            body: JSON.stringify({mic: true, system: true, chunkSeconds: 60})});
        return {status: r.status, text: await r.text(), ms: performance.now() - t0};
    """)
    assert took["status"] == 500
    assert took["text"] == "The microphone could not start: Connection refused"
    assert took["ms"] < 1000
    with pytest.raises(CallError) as e:
        app.call("start_recording", {"mic": False, "system": True, "chunkSeconds": 60})
    assert str(e.value) == "Computer audio could not be recorded (Connection refused). Check Permissions."
    assert app.call("recording_status") is None


def label_of(menu):
    return menu.call(menu.item_path, "org.freedesktop.DBus.Properties", "Get", "(ss)",
                     ("org.kde.StatusNotifierItem", "XAyatanaLabel"))[0]


def test_tray_follows_the_recording(panel, start_app):  # noqa: F811
    app = start_app()
    menu = TrayMenu(panel)
    meeting = lambda: [text for _, text, _ in menu.layout()][5]  # noqa: E731
    assert meeting() == "Record a meeting"

    app.record_events("main", "audio-done", "navigate")
    app.call("start_recording", {"mic": True, "system": True, "chunkSeconds": 20})
    wait_until(lambda: meeting() == "Stop recording", 10, what="the meeting item retitled")
    assert label_of(menu) == "\u25cf Rec"
    menu.click("Stop recording")  # stops without opening the meetings page
    app.wait_event("main", "audio-done", 20)
    wait_until(lambda: meeting() == "Record a meeting", 10, what="the meeting item back")
    assert label_of(menu) == ""
    assert app.call("recording_status") is None
    assert app.events("main", "navigate") == []

    # A start and stop in quick succession leaves the indicator off.
    for _ in range(3):
        app.js_async("main", """
            const go = c => fetch('/__ipc/' + c, {method: 'POST', body: JSON.stringify(
                {mic: true, system: false, chunkSeconds: 20})});
            go('start_recording'); await new Promise(r => setTimeout(r, 5)); await go('stop_recording');
        """)
    time.sleep(1.5)
    assert meeting() == "Record a meeting" and label_of(menu) == ""

    menu.click("Record a meeting")
    assert app.wait_event("main", "navigate", 10)[0]["payload"] == "meetings"


def pactl(*args):
    return subprocess.run(["pactl", *args], check=True, capture_output=True, text=True, timeout=20).stdout.strip()


def test_a_monitor_is_no_microphone(app):
    pactl("set-default-source", "speaker.monitor")
    try:
        with pytest.raises(CallError) as e:
            app.call("start_recording", {"mic": True, "system": False, "chunkSeconds": 60})
        assert str(e.value) == "No microphone was found."
    finally:
        pactl("set-default-source", "mic")


def test_a_source_that_goes_away_leaves_the_recording_running(app, tmp_path):
    # The microphone's device is removed mid-recording; the computer's sound goes on being recorded.
    player = play(tone(tmp_path / "tone.wav", "0.5*sin(2*PI*1000*t)", 30), "speaker")
    app.record_events("main", "audio-level", "audio-chunk", "audio-done")
    app.call("start_recording", {"mic": True, "system": True, "chunkSeconds": 20})
    module = next(line.split()[0] for line in pactl("list", "short", "modules").splitlines()
                  if "module-remap-source" in line and "source_name=mic" in line)
    pactl("unload-module", module)
    try:
        app.wait_log("audio stream error: ", 20)
        before = len(app.events("main", "audio-level"))
        time.sleep(1.5)
        assert len(app.events("main", "audio-level")) > before + 3  # still cycling
        assert app.events("main", "audio-level")[-1]["payload"]["system"] == pytest.approx(0.5, abs=0.03)
        assert app.call("recording_status") is not None
        app.call("stop_recording")
        done = app.wait_event("main", "audio-done", 20)[0]["payload"]
        assert done["chunks"] == 1
        piece = wav_samples(app.events("main", "audio-chunk")[0]["payload"]["path"])
        assert max(abs(v) for v in piece) > 15000  # the computer's tone
    finally:
        stop_players(player)
        pactl("load-module", "module-remap-source", "source_name=mic", "master=micsink.monitor", "channels=1",
              "master_channel_map=mono", "channel_map=mono", "source_properties=device.description=Microphone")
        pactl("set-default-source", "mic")


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_ending_the_program_writes_the_piece_in_progress(start_app, tmp_path, sig):
    # A kill or the session's end while recording: the sound so far becomes a finished piece.
    player = play(tone(tmp_path / "tone.wav", "0.5*sin(2*PI*1000*t)", 20), "speaker")
    app = start_app()
    try:
        rec = app.call("start_recording", {"mic": False, "system": True, "chunkSeconds": 60})
        time.sleep(4)
        pid = app.pid()
        os.kill(pid, sig)
        ended(pid)
    finally:
        stop_players(player)
        app.stop()
    folder = os.path.join(app.home, ".local/share/com.lettrick.desktop/recordings", rec)
    assert os.listdir(folder) == ["chunk-0000.wav"]
    samples = wav_samples(os.path.join(folder, "chunk-0000.wav"))
    assert 3 < len(samples) / 16000 < 6
    assert max(abs(s) for s in samples) > 15000


def test_losing_the_display_writes_the_piece_in_progress(start_app, tmp_path):
    # The session's X server goes away under a recording (no signal comes): GTK ends the
    # program at once, after the piece so far is written.
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x800x24", "-nolisten", "tcp"],
                            pass_fds=(write,))
    os.close(write)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read, 16)
        assert chunk, "Xvfb gave no display"
        number += chunk
    os.close(read)
    player = play(tone(tmp_path / "tone.wav", "0.5*sin(2*PI*1000*t)", 20), "speaker")
    app = None
    try:
        app = start_app(env={"DISPLAY": ":" + number.decode().strip()})
        rec = app.call("start_recording", {"mic": False, "system": True, "chunkSeconds": 60})
        time.sleep(4)
        pid = app.pid()
        xvfb.terminate()
        xvfb.wait(10)
        ended(pid)
    finally:
        stop_players(player)
        if xvfb.poll() is None:
            xvfb.terminate()
            xvfb.wait(10)
        if app:
            app.stop()
    folder = os.path.join(app.home, ".local/share/com.lettrick.desktop/recordings", rec)
    assert os.listdir(folder) == ["chunk-0000.wav"]
    samples = wav_samples(os.path.join(folder, "chunk-0000.wav"))
    assert 3 < len(samples) / 16000 < 6
