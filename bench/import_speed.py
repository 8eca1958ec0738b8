"""Import speed: a 1-hour MP3 and a 1-hour M4A (made here with ffmpeg) imported into 60-second
pieces, side by side with `ffmpeg -i X -ac 1 -ar 16000 out.wav` on the same file, best of RUNS
alternating runs; and how much the import's resident memory grew.

    import_speed.py BUILD_DIR             the program's own decoding pass (build/bench/import_file),
                                          and the same pass on one thread (--one-thread)
    import_speed.py --program BUILD_DIR   inside scripts/with-desktop: the real program, from the
                                          main page's `import_audio` call to its "audio-done"; also
                                          a 20-minute MP3

IMPORT_SECONDS sets the long files' length, RUNS the number of runs."""
import os
import subprocess
import sys
import tempfile
import time

PROGRAM = "--program" in sys.argv[1:]
ARGS = [a for a in sys.argv[1:] if a != "--program"]
BUILD = os.path.abspath(ARGS[0] if ARGS else "build")
SECONDS = int(os.environ.get("IMPORT_SECONDS", "3600"))
RUNS = int(os.environ.get("RUNS", "3"))


def make(folder, name, codec, seconds):
    path = os.path.join(folder, name)
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    f"aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3000*t)|0.3*sin(2*PI*660*t):s=44100:d={seconds}",
                    "-c:a", codec, "-b:a", "128k", path], check=True)
    return path


def ffmpeg_seconds(path, tmp):
    out = os.path.join(tmp, "out.wav")
    t0 = time.monotonic()
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-i", path, "-ac", "1", "-ar", "16000", out], check=True)
    took = time.monotonic() - t0
    os.remove(out)
    return took


def report(name, ours, theirs, growth_kb, label="import"):
    """`growth_kb`: the largest growth, or the growth of each run."""
    growth = " / ".join(f"{g / 1024:.1f}" for g in (growth_kb if isinstance(growth_kb, list) else [growth_kb]))
    print(f"  {name}: {label} {min(ours):.2f} s, ffmpeg {min(theirs):.2f} s "
          f"({min(theirs) / min(ours):.2f}x), resident memory grew {growth} MB", flush=True)


def bench_file(tmp, files):
    for path in files:
        results = {"": ([], 0), "--one-thread": ([], 0)}
        theirs = []
        for run in range(RUNS):
            for mode in results:
                folder = os.path.join(tmp, f"pieces-{run}{mode}")
                os.makedirs(folder)
                cmd = [os.path.join(BUILD, "bench", "import_file"), *([mode] if mode else []), path, folder]
                fields = dict(kv.split("=") for kv in subprocess.run(cmd, capture_output=True, text=True,
                                                                      check=True).stdout.split())
                times, growth = results[mode]
                times.append(float(fields["seconds"]))
                results[mode] = (times, max(growth, int(fields["rss_growth_kb"])))
                subprocess.run(["rm", "-rf", folder], check=True)
            theirs.append(ffmpeg_seconds(path, tmp))
        for mode, (times, growth) in results.items():
            report(os.path.basename(path), times, theirs, growth, "import" + (" on one thread" if mode else ""))


# The main page's import: its time from the call to "audio-done", read in the page.
IMPORT_IN_PAGE = """
    const [path] = args;
    if (!window.__importDone) {
      window.__importDone = {};
      const prev = window.__lettrickEvent;
      window.__lettrickEvent = (name, payload) => {
        if ((name === 'audio-done' || name === 'audio-error') && payload && payload.id)
          window.__importDone[payload.id] = {name, at: performance.now()};
        if (prev) prev(name, payload);
      };
    }
    const t0 = performance.now();
    const r = await fetch('/__ipc/import_audio', {method: 'POST', body: JSON.stringify({path, chunkSeconds: 60})});
    if (r.status !== 200) throw await r.text();
    const id = await r.json();
    while (!window.__importDone[id]) await new Promise((ok) => setTimeout(ok, 2));
    const done = window.__importDone[id];
    if (done.name !== 'audio-done') throw 'the import ended with ' + done.name;
    return (done.at - t0) / 1000;
"""


def status_kb(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def bench_program(tmp, files):
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "desktop"))
    os.environ["LETTRICK_BIN"] = os.path.join(BUILD, "lettrick")
    from lettrick import Lettrick  # noqa: E402
    app = Lettrick.start()
    try:
        pid = app.pid()
        app.driver.s("POST", "/timeouts", {"script": 300000})
        for path in files:
            ours, theirs, growth = [], [], []
            for run in range(RUNS):
                with open(f"/proc/{pid}/clear_refs", "w") as f:
                    f.write("5")  # the resident high-water mark starts again from the resident size
                before = status_kb(pid, "VmRSS")
                ours.append(app.js_async("main", IMPORT_IN_PAGE, path))
                growth.append(status_kb(pid, "VmHWM") - before)  # the first run also maps the audio module
                theirs.append(ffmpeg_seconds(path, tmp))
            report(os.path.basename(path), ours, theirs, growth, "the program's import")
    finally:
        app.stop()


def main():
    with tempfile.TemporaryDirectory(prefix="lettrick-bench-") as tmp:
        minutes = SECONDS // 60
        files = [make(tmp, f"meeting-{minutes}min.mp3", "libmp3lame", SECONDS),
                 make(tmp, f"meeting-{minutes}min.m4a", "aac", SECONDS)]
        if PROGRAM:
            files.insert(0, make(tmp, "meeting-20min.mp3", "libmp3lame", 1200))
            print(f"import in the real program, best of {RUNS}:", flush=True)
            bench_program(tmp, files)
        else:
            print(f"import of {minutes}-minute files, best of {RUNS}:", flush=True)
            bench_file(tmp, files)


if __name__ == "__main__":
    main()
