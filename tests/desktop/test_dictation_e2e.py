"""Dictation with the real program: the dictation key over mousepad, the microphone through
PulseAudio (sink "micsink" feeds the default source "mic"), the stand-in AI service, and the cues
and alarm sounds heard on the default sink's monitor."""
import array
import base64
import json
import struct
import subprocess
import time
import urllib.request

import pytest

from apps import Clip, Mousepad, clipboard
from lettrick import have, wait_until, x
from sounds import (ALARM_NOTES, FIRST_BUFFER_S, RING_EVERY_S, SpeakerRecording, bursts, power_at, shows_sound,
                    sound_spans, tone_windows)

pytestmark = pytest.mark.skipif(
    not all(have(p) for p in ("mousepad", "xclip", "xdotool", "sox", "espeak-ng", "paplay", "parecord", "pactl")),
    reason="needs mousepad, xclip, xdotool, sox, espeak-ng and the PulseAudio tools")



# ---- the stand-in service
def admin(base, path, body=None):
    req = urllib.request.Request(base + path, data=None if body is None else json.dumps(body).encode(),
                                 method="GET" if body is None else "POST",
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=10) as f:
        return json.load(f)


def transcriptions(base):
    return [e for e in admin(base, "/__admin/log") if e["path"] == "/v1/ai/transcribe"]


def wav_of(request):
    """(channels, rate, bits, samples) of the WAV file a transcription request carried."""
    data = base64.b64decode(request["json"]["audio"])
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE"
    fmt, channels, rate, _, _, bits = struct.unpack("<HHIIHH", data[20:36])
    assert fmt == 1 and data[36:40] == b"data"
    samples = array.array("h", data[44:44 + struct.unpack("<I", data[40:44])[0]])
    return channels, rate, bits, samples


# ---- audio
def tone(path, seconds, freq=440, rate=48000):
    subprocess.run(["sox", "-n", "-r", str(rate), "-c", "1", "-b", "16", str(path), "synth", str(seconds), "sine",
                    str(freq), "vol", "0.5"], check=True, timeout=30)
    return str(path)


def play_into_mic(path):
    subprocess.run(["paplay", "-d", "micsink", path], check=True, timeout=60)


def sweep_of(part, rate, freqs=range(600, 960, 15)):
    """Whether the pitch of a short sound rises or falls from its first half to its second."""
    def pitch(p):
        return max(freqs, key=lambda f: power_at(p, rate, f))
    half = len(part) // 2
    first, second = pitch(part[:half]), pitch(part[half:])
    return "rising" if second > first else "falling" if second < first else "flat"


@pytest.fixture
def pad(tmp_path):
    m = Mousepad(tmp_path / "dictated.txt")
    yield m
    m.close()


@pytest.fixture
def warm_mic(tmp_path):
    """The mic feed carries sound from the first moment of a recording."""
    play_into_mic(tone(tmp_path / "warm.wav", FIRST_BUFFER_S, freq=200))


def mic_state(app):
    return app.js("mic", "const v = document.querySelector('[data-view=mic]');"
                         "return v ? v.className.split(' ').find(c => c.startsWith('mic-')) : null")


def wait_mic(app, *states, timeout=30):
    return wait_until(lambda: mic_state(app) in {f"mic-{s}" for s in states} and mic_state(app), timeout,
                      what=f"the mic in {states}")


def use_settings(app, **settings):
    app.js("mic", "localStorage.setItem('lettrick-settings', JSON.stringify(arguments[0])); return null", settings)


@pytest.fixture
def dictating(start_app, ai_service):
    admin(ai_service, "/__admin/script", {"path": "/v1/ai/transcribe", "body": {"text": "hello world"}})
    app = start_app(env={"LETTRICK_SERVICE_BASE": ai_service})
    app.record_events("mic", "dictation-key")
    return app, ai_service


def test_toggle_dictation_types_into_mousepad_and_keeps_the_clipboard(dictating, pad, warm_mic, tmp_path):
    app, service = dictating
    use_settings(app, micMode="toggle", afterDictation="insert", micSounds=True)
    keep = Clip("the user's own clipboard")
    two_seconds = tone(tmp_path / "speech.wav", 2)
    pad.activate()
    speaker = SpeakerRecording(tmp_path / "speaker.wav")
    try:
        x("xdotool", "key", "ctrl+shift+m")
        wait_mic(app, "listening")
        play_into_mic(two_seconds)
        x("xdotool", "key", "ctrl+shift+m")
        assert wait_mic(app, "done", "error") == "mic-done", app.js("mic", "return document.body.innerText")
    finally:
        heard = speaker.stop()
        keep.stop()

    assert [e["payload"] for e in app.events("mic", "dictation-key")] == ["down", "up", "down", "up"]
    [request] = transcriptions(service)
    assert request["json"]["mimeType"] == "audio/wav"
    assert "language" not in request["json"] and "speakers" not in request["json"]
    channels, rate, bits, samples = wav_of(request)
    assert (channels, rate, bits) == (1, 16000, 16)
    assert 1.0 < len(samples) / rate < 4.0
    assert max(abs(s) for s in samples) > 3000  # the tone was heard, not silence

    assert pad.save() == "hello world"
    wait_until(lambda: clipboard() == "the user's own clipboard", 10, what="the clipboard restored")

    # Two cues: the start cue rises, the stop cue falls.
    cues = [heard[int(b * 48000):int(e * 48000)] for b, e in sound_spans(heard, 48000, gap_s=0.3)]
    assert [sweep_of(c, 48000) for c in cues] == ["rising", "falling"]


def test_holding_the_key_for_three_seconds_makes_one_request(dictating, warm_mic, tmp_path):
    app, service = dictating
    use_settings(app, micMode="hold", afterDictation="copy", micSounds=False)
    sound = subprocess.Popen(["paplay", "-d", "micsink", tone(tmp_path / "long.wav", 5)])
    try:
        x("xdotool", "keydown", "ctrl+shift+m")
        wait_mic(app, "listening")
        time.sleep(3)
        x("xdotool", "keyup", "ctrl+shift+m")
        assert wait_mic(app, "done", "error") == "mic-done", app.js("mic", "return document.body.innerText")
        title = app.js("mic", "const t = document.querySelector('.mic-title'); return t && t.textContent")
    finally:
        x("xdotool", "keyup", "ctrl+shift+m", check=False)
        sound.wait(30)
    assert title == "Copied · paste with Ctrl+V"
    time.sleep(1)
    assert len(transcriptions(service)) == 1
    assert wait_until(lambda: clipboard() == "hello world", 10, what="the text on the clipboard")


def click_orb(app):
    app.js("mic", "document.querySelector('.orb').click(); return null")


def mic_text(app):
    return app.js("mic", "const t = document.querySelector('.mic-text'); return t && t.textContent")


def test_with_local_whisper_a_take_sends_nothing_and_the_error_view_sizes_the_window(dictating, warm_mic, tmp_path):
    app, service = dictating
    use_settings(app, micSounds=False, afterDictation="copy", dictationProvider="local-whisper")
    app.plugin("window", "show", {"label": "mic"}, label="mic")
    click_orb(app)
    wait_mic(app, "listening")
    play_into_mic(tone(tmp_path / "sound.wav", 1))
    click_orb(app)
    wait_mic(app, "error")
    assert mic_text(app) == "Local Whisper is not installed yet. Choose Automatic fallback to use Lettrick transcription."
    assert transcriptions(service) == []
    size = app.plugin("window", "inner_size", {}, label="mic")
    scale = app.plugin("window", "scale_factor", {}, label="mic")
    assert (round(size["width"] / scale), round(size["height"] / scale)) == (430, 112)


def test_a_silent_take_sends_nothing_and_a_spoken_take_is_sent(dictating, tmp_path):
    app, service = dictating
    use_settings(app, micSounds=False, afterDictation="copy")
    app.plugin("window", "show", {"label": "mic"}, label="mic")
    # The page records raw samples through Web Audio: silence of any length weighs kilobytes.
    for seconds in (0.25, 1, 2):
        click_orb(app)
        try:
            wait_mic(app, "listening")
        except AssertionError:
            raise AssertionError(f"{seconds}: {mic_state(app)} {mic_text(app)}")
        time.sleep(seconds)
        click_orb(app)
        assert wait_mic(app, "error", "done") == "mic-error", f"{seconds} s of silence"
        assert mic_text(app) == "Nothing was heard. Try again a little closer to the mic."
    time.sleep(1)
    assert transcriptions(service) == []

    speech = tmp_path / "speech.wav"
    subprocess.run(["espeak-ng", "-w", str(speech), "Please write this down for me."], check=True, timeout=60)
    play_into_mic(tone(tmp_path / "warm.wav", FIRST_BUFFER_S, freq=200))
    click_orb(app)
    wait_mic(app, "listening")
    play_into_mic(str(speech))
    click_orb(app)
    assert wait_mic(app, "done", "error") == "mic-done", mic_text(app)
    [request] = transcriptions(service)
    channels, rate, bits, samples = wav_of(request)
    assert (channels, rate, bits) == (1, 16000, 16)
    assert max(abs(s) for s in samples) > 3000  # the voice was heard
    assert wait_until(lambda: clipboard() == "hello world", 10, what="the text on the clipboard")


# ---- alarm sounds


RINGS = 3


@pytest.mark.slow
def test_every_alarm_sound_is_heard_from_the_alarm_window(start_app, tmp_path):
    app = start_app()
    app.record_events("alarm", "alarm")
    start = time.time() + 60
    event = {"id": "test", "calendarId": "test", "title": "Test alarm: weekly team sync", "start": start * 1000,
             "end": (start + 1800) * 1000, "allDay": False, "joinUrl": "https://meet.google.com/", "attendees": []}
    speaker = SpeakerRecording(tmp_path / "alarm.wav")
    try:
        # Each alarm replaces the one ringing; the window plays its sound and repeats it. On a
        # loaded machine a ring may stutter, so each sound must show itself whole in one of its rings.
        for name in ALARM_NOTES:
            assert app.call("show_alarm", {"payload": {"event": event, "sound": name, "repeat": True}}) is None
            wait_until(lambda: any(e["payload"]["sound"] == name for e in app.events("alarm", "alarm")),
                       what=f"the {name} alarm")
            # The longest sound (1.8 s) ends before the next one starts, well before a fourth ring.
            time.sleep((RINGS - 1) * RING_EVERY_S + 2.0)
        assert app.plugin("window", "is_visible", {}, label="alarm") is True
    finally:
        heard = speaker.stop()

    rings = [heard[int(b * 48000):int(e * 48000) + 4800] for b, e in sound_spans(heard, 48000, gap_s=0.3)]
    for name, notes in ALARM_NOTES.items():
        assert any(shows_sound(r, 48000, notes) for r in rings), f"{name} not heard whole"
    # "digital" is four separate beeps, each fading within some 40 ms.
    assert any(bursts(tone_windows(r, 48000, 1000, 0.01, spread=300), 0.01) == 4 for r in rings)
