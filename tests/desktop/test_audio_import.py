"""Importing audio files made by the ffmpeg program at test time: the program decodes the usual
formats itself (with ffmpeg off its PATH) and hands the others to ffmpeg."""
import os
import shutil
import struct
import subprocess

import pytest

from lettrick import CallError, wait_until

UNREADABLE = ("This file type could not be read. Install ffmpeg to open every format, "
              "or use MP3, M4A, WAV, FLAC or OGG.")

# name, ffmpeg output options
READ_BY_THE_PROGRAM = [
    ("tone.wav", ["-c:a", "pcm_s16le"]),
    ("tone.aiff", ["-c:a", "pcm_s16be"]),
    ("tone.caf", ["-c:a", "pcm_s24le"]),
    ("aac.m4a", ["-c:a", "aac"]),
    ("alac.m4a", ["-c:a", "alac"]),
    ("tone.mkv", ["-c:a", "flac"]),
    ("tone.webm", ["-c:a", "libvorbis"]),
    ("tone.ogg", ["-c:a", "libvorbis"]),
    ("tone.aac", ["-c:a", "aac", "-f", "adts"]),
    ("tone.flac", ["-c:a", "flac"]),
    ("tone.mp3", ["-c:a", "libmp3lame"]),
    ("adpcm.wav", ["-c:a", "adpcm_ima_wav"]),
]
CONVERTED = [
    ("tone.opus", ["-c:a", "libopus"]),
    ("tone.wma", ["-c:a", "wmav2"]),
]


def make(folder, name, options, seconds=25):
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc=0.4*sin(2*PI*440*t)|0.4*sin(2*PI*440*t):s=44100:d={seconds}", *options, path],
                   check=True, timeout=120)
    return path


def path_with(folder, *programs):
    """A PATH holding only the named programs (and the WebKit driver that starts the program)."""
    os.makedirs(folder, exist_ok=True)
    for p in ("WebKitWebDriver", *programs):
        os.symlink(shutil.which(p), os.path.join(folder, p))
    return folder


def samples_in(path):
    size, = struct.unpack_from("<I", open(path, "rb").read(44), 40)
    return size // 2


def run_import(app, path, seconds=20):
    """Imports `path` and waits for its last event."""
    rec = app.js_async("main", """
        const r = await fetch('/__ipc/import_audio', {method: 'POST',
            body: JSON.stringify({path: args[0], chunkSeconds: args[1]})});
        const text = await r.text();
        if (r.status !== 200) throw text;
        return JSON.parse(text);
    """, path, seconds)

    def finished():
        mine = [e for e in app.events("main") if isinstance(e["payload"], dict) and e["payload"].get("id") == rec]
        return mine if mine and mine[-1]["name"] in ("audio-done", "audio-error") else None
    events = wait_until(finished, 120, what=f"the import of {os.path.basename(path)}")
    return rec, events


@pytest.fixture
def bare_app(start_app, tmp_path):
    return start_app(env={"PATH": path_with(str(tmp_path / "bin"))})


def test_formats_read_without_ffmpeg(bare_app, tmp_path):
    app = bare_app
    app.record_events("main", "audio-chunk", "audio-done", "audio-error")
    for name, options in READ_BY_THE_PROGRAM:
        path = make(str(tmp_path), name, options)
        rec, events = run_import(app, path)
        assert [e["name"] for e in events] == ["audio-chunk", "audio-chunk", "audio-done"], (name, events)
        first, last, done = (e["payload"] for e in events)
        assert first["seconds"] == 20.0 and first["index"] == 0 and first["youSpoke"] == [], name
        assert samples_in(first["path"]) == 320000, name
        assert last["seconds"] == pytest.approx(5.0, abs=0.15), name
        assert samples_in(last["path"]) == round(last["seconds"] * 16000), name
        assert done["chunks"] == 2 and done["seconds"] == pytest.approx(20.0 + last["seconds"], abs=1e-3), name
        folder = os.path.dirname(first["path"])
        assert os.path.basename(folder) == rec and sorted(os.listdir(folder)) == ["chunk-0000.wav", "chunk-0001.wav"]
        # The sound itself arrives: a 0.4 tone (both channels alike) peaks near 0.4 of full scale.
        data = open(first["path"], "rb").read()[44:44 + 32000]
        peak = max(abs(v) for v in struct.unpack(f"<{len(data) // 2}h", data))
        assert 0.36 * 32767 < peak < 0.44 * 32767, (name, peak)

    # Without ffmpeg the other formats, and text posing as an MP3, are unreadable.
    text = tmp_path / "notes.mp3"
    text.write_text("Minutes of the meeting, typed, not recorded.\n" * 20)
    for path in [make(str(tmp_path), name, options) for name, options in CONVERTED] + [str(text)]:
        rec, events = run_import(app, path)
        assert [(e["name"], e["payload"]) for e in events] == [("audio-error", {"id": rec, "message": UNREADABLE})]
        folder = os.path.join(app.home, ".local/share/com.lettrick.desktop/recordings", rec)
        assert os.listdir(folder) == []


def test_other_formats_go_through_ffmpeg(start_app, tmp_path):
    app = start_app(env={"PATH": path_with(str(tmp_path / "bin"), "ffmpeg")})
    app.record_events("main", "audio-chunk", "audio-done", "audio-error")
    for name, options in CONVERTED:
        rec, events = run_import(app, make(str(tmp_path), name, options, seconds=3))
        assert [e["name"] for e in events] == ["audio-chunk", "audio-done"], (name, events)
        chunk = events[0]["payload"]
        assert chunk["seconds"] == pytest.approx(3.0, abs=0.1)
        assert sorted(os.listdir(os.path.dirname(chunk["path"]))) == ["chunk-0000.wav"]  # converted.wav is gone
    text = tmp_path / "notes.mp3"
    text.write_text("not sound\n" * 50)
    _, events = run_import(app, str(text))
    assert events[-1]["payload"]["message"] == UNREADABLE


def test_refusals_and_short_files(bare_app, tmp_path):
    app = bare_app
    app.record_events("main", "audio-chunk", "audio-done", "audio-error")
    recordings = os.path.join(app.home, ".local/share/com.lettrick.desktop/recordings")
    for path in [str(tmp_path / "missing.wav"), str(tmp_path)]:
        with pytest.raises(Exception) as e:
            run_import(app, path)
        assert str(e.value) == "That file could not be opened."
    assert not os.path.exists(recordings) or os.listdir(recordings) == []
    rec, events = run_import(app, make(str(tmp_path), "blip.wav", ["-c:a", "pcm_s16le"], seconds=0.3))
    assert [(e["name"], e["payload"]) for e in events] == [
        ("audio-error", {"id": rec, "message": "No sound was found in that file."})]

    # Two imports at once, each in its own folder.
    long_file = make(str(tmp_path), "long.flac", ["-c:a", "flac"], seconds=45)
    ids = [app.call("import_audio", {"path": long_file, "chunkSeconds": 20}) for _ in range(2)]
    assert ids[0] != ids[1]
    wait_until(lambda: len(app.events("main", "audio-done")) >= 2, 120, what="both imports")
    for rec in ids:
        pieces = [e["payload"] for e in app.events("main", "audio-chunk") if isinstance(e["payload"], dict) and e["payload"].get("id") == rec]
        assert [p["index"] for p in pieces] == [0, 1, 2]

    # A piece read back and its recording removed.
    got = app.call("read_chunk", {"path": pieces[0]["path"]})
    assert bytes(got["bytes"]) == open(pieces[0]["path"], "rb").read()
    assert app.call("delete_recording", {"id": ids[1]}) is None
    assert not os.path.exists(os.path.join(recordings, ids[1]))


def test_damaged_data_in_the_middle_is_skipped(bare_app, tmp_path):
    app = bare_app
    app.record_events("main", "audio-chunk", "audio-done", "audio-error")
    for name, options in [("damaged.mp3", ["-c:a", "libmp3lame"]), ("damaged.flac", ["-c:a", "flac"])]:
        path = make(str(tmp_path), name, options)
        data = bytearray(open(path, "rb").read())
        middle = len(data) // 2
        data[middle:middle + 4000] = bytes((i * 37 + 11) % 256 for i in range(4000))
        open(path, "wb").write(bytes(data))
        _, events = run_import(app, path)
        assert events[-1]["name"] == "audio-done", (name, events[-1])
        assert events[-1]["payload"]["seconds"] == pytest.approx(25, abs=1.5), name



def test_a_long_mp3_shared_out_over_threads_joins_without_a_gap(bare_app, tmp_path):
    """An MP3 of over a minute is decoded in runs on several threads: the pieces hold the whole
    tone, at its level in every tenth of a second (a run that lost its start would leave a dip),
    and damage in the middle is skipped as it is on one thread."""
    app = bare_app
    app.record_events("main", "audio-chunk", "audio-done", "audio-error")
    path = make(str(tmp_path), "long.mp3", ["-c:a", "libmp3lame"], seconds=75)
    _, events = run_import(app, path)
    assert [e["name"] for e in events] == ["audio-chunk"] * 4 + ["audio-done"], events
    assert events[-1]["payload"]["seconds"] == pytest.approx(75.0, abs=1e-3)
    samples = b"".join(open(e["payload"]["path"], "rb").read()[44:] for e in events[:-1])
    values = struct.unpack(f"<{len(samples) // 2}h", samples)
    levels = [(sum(v * v for v in values[i:i + 1600]) / 1600) ** 0.5 / 32767
              for i in range(1600, len(values) - 3200, 1600)]  # past the encoder's start, before its end
    assert 0.26 < min(levels) and max(levels) < 0.30, (min(levels), max(levels))

    data = bytearray(open(path, "rb").read())
    middle = len(data) // 2
    data[middle:middle + 4000] = bytes((i * 37 + 11) % 256 for i in range(4000))
    open(path, "wb").write(bytes(data))
    _, events = run_import(app, path)
    assert events[-1]["name"] == "audio-done", events[-1]
    assert events[-1]["payload"]["seconds"] == pytest.approx(75, abs=1.5)

def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        return {os.path.basename(line.split()[-1]) for line in f if "/" in line}


def audio_libraries(names):
    return sorted(n for n in names if n.startswith(("libavcodec", "libavformat", "libavutil", "libswresample", "libpulse", "liblettrick-audio")))


def test_audio_libraries_load_at_the_first_import_and_a_missing_module_is_a_sentence(start_app, tmp_path):
    app = start_app()
    assert audio_libraries(mapped_libraries(app.pid())) == [], "nothing of FFmpeg or PulseAudio at rest"
    app.record_events("main", "audio-chunk", "audio-done", "audio-error")
    _, events = run_import(app, make(str(tmp_path), "tone.flac", ["-c:a", "flac"], seconds=3))
    assert events[-1]["name"] == "audio-done"
    loaded = audio_libraries(mapped_libraries(app.pid()))
    assert "liblettrick-audio.so" in loaded and any(n.startswith("libavcodec") for n in loaded)
    app.stop()

    # A program installed without its audio module: recording and import say so.
    alone = tmp_path / "alone"
    alone.mkdir()
    shutil.copy(os.environ["LETTRICK_BIN"], alone / "lettrick")
    app = start_app(program=str(alone / "lettrick"))
    missing = ("Lettrick's audio module (liblettrick-audio.so) could not be loaded: not found. "
               "Reinstall Lettrick with FFmpeg's and PulseAudio's libraries.")
    with pytest.raises(CallError) as e:
        app.call("start_recording", {"mic": True, "system": False, "chunkSeconds": 60})
    assert str(e.value) == "The microphone could not start: " + missing
    app.record_events("main", "audio-chunk", "audio-done", "audio-error")
    rec, events = run_import(app, os.path.join(str(tmp_path), "tone.flac"))
    assert [(e["name"], e["payload"]) for e in events] == [("audio-error", {"id": rec, "message": missing})]
