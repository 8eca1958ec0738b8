"""The clipboard watcher in the whole program, run inside scripts/with-desktop: copy to listed
(owner ready -> the text in the history file), the requests an unchanged clipboard's owner is asked
over 30 s, the watcher thread's CPU at rest, and the footprint with the clipboard page and popup
shown over a full history. Then the hostile cases: the slowest answer of any window while a 40 MB
text and an endless incremental transfer are on the clipboard, with the program's own memory
(USS) before and after; and the start with a 100 MB history file of 100,000 items."""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import json
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
os.environ.setdefault("LETTRICK_BIN", sys.argv[1] if len(sys.argv) > 1 else "build/lettrick")
from apps import ClipOwner, private_mb  # noqa: E402
from lettrick import Lettrick, wait_until  # noqa: E402
from startup import pss_kb, tree  # noqa: E402

COPIES = int(os.environ.get("COPIES", "12"))
IDLE_S = int(os.environ.get("IDLE_S", "30"))


def history_file(app):
    return os.path.join(app.home, ".local", "share", "com.lettrick.desktop", "clipboard-history.json")


def file_has(path, text):
    try:
        with open(path) as f:
            return f'"text": "{text}"' in f.read()
    except OSError:
        return False


def thread_ticks(pid, name):
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{tid}/comm") as f:
                if f.read().strip() != name:
                    continue
            with open(f"/proc/{pid}/task/{tid}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # utime + stime
        except OSError:
            continue
    return None


def slowest_answer_ms(app, seconds):
    """The slowest of repeated page scripts and commands in every window over `seconds`."""
    worst, end = 0.0, time.monotonic() + seconds
    while time.monotonic() < end:
        for label in ("main", "assistant", "mic", "clipboard"):
            t0 = time.monotonic()
            app.js(label, "return 1")
            worst = max(worst, (time.monotonic() - t0) * 1000)
        t0 = time.monotonic()
        app.call("clipboard_list")
        worst = max(worst, (time.monotonic() - t0) * 1000)
    return worst


def hostile(results):
    app = Lettrick.start()
    owners = []
    try:
        pid = app.pid()
        owners.append(ClipOwner("before"))
        time.sleep(2)
        base = private_mb(pid)
        results["rest"] = slowest_answer_ms(app, 3)
        for name, options in (("40 MB copy", ("--size", str(40 << 20))), ("endless INCR", ("--endless-incr",))):
            owners.append(ClipOwner(name, options=options))
            owners.pop(0).stop()
            results[name] = (slowest_answer_ms(app, 6), private_mb(pid) - base)
    finally:
        for o in owners:
            o.stop()
        app.stop()

    home = tempfile.mkdtemp(prefix="clip-bench-home-", dir=os.environ.get("LETTRICK_DESKTOP_DIR"))
    folder = os.path.join(home, ".local", "share", "com.lettrick.desktop")
    os.makedirs(folder, mode=0o700)
    with open(os.path.join(folder, "clipboard-history.json"), "w") as f:
        f.write("[")
        for i in range(100_000):
            f.write(("," if i else "") + json.dumps({"id": i, "text": f"item {i} " + "w" * 1000, "createdAt": i,
                                                      "pinned": False}))
        f.write("]")
    for label, h in (("empty home", None), ("100 MB history", home)):
        t0 = time.monotonic()
        app = Lettrick.start(home=h)
        results[label] = ((time.monotonic() - t0) * 1000, private_mb(app.pid()))
        app.stop()


def main():
    app = Lettrick.start()
    owners = []
    try:
        path = history_file(app)
        # Copy to listed, at random phases of the watcher's cycle.
        delays = []
        for i in range(COPIES):
            time.sleep(random.uniform(0.2, 1.0))
            text = f"bench copy {i} {random.random()}"
            owners.append(ClipOwner(text))
            t0 = time.monotonic()
            wait_until(lambda: file_has(path, text), 10, interval=0.005, what="the copy saved")
            delays.append((time.monotonic() - t0) * 1000)
            if len(owners) > 1:
                owners.pop(0).stop()

        # An unchanged clipboard: the owner counts what it is asked.
        log = os.path.join(tempfile.mkdtemp(prefix="clip-bench-"), "asked.log")
        owners.append(ClipOwner("resting text", log=log))
        wait_until(lambda: file_has(path, "resting text"), 10, interval=0.01, what="the resting copy")
        time.sleep(1.5)
        with open(log) as f:
            asked_at_copy = len(f.read().split())
        pid = app.pid()
        ticks0 = thread_ticks(pid, "clipboard-watch")
        time.sleep(IDLE_S)
        ticks1 = thread_ticks(pid, "clipboard-watch")
        with open(log) as f:
            asked_idle = len(f.read().split()) - asked_at_copy
        hz = os.sysconf("SC_CLK_TCK")
        cpu_ms = (ticks1 - ticks0) * 1000 / hz if ticks0 is not None and ticks1 is not None else None

        # Footprint with a full history on the clipboard page and in the popup.
        for i in range(100):
            owners.append(ClipOwner(f"history item {i} " + "words " * 30))
            owners.pop(0).stop()
            time.sleep(0.75)
        app.call("open_window", {"label": "clipboard"})
        app.js("main", "location.search = '?page=clipboard'")
        time.sleep(4)
        shown = app.js("main", "return document.querySelectorAll('.clip').length")
        pss = sum(pss_kb(p) for p in tree(pid)) / 1024

        print(f"copy to listed: median {statistics.median(delays):.0f} ms, worst {max(delays):.0f} ms "
              f"({COPIES} copies)")
        print(f"requests to an unchanged clipboard's owner over {IDLE_S} s: {asked_idle} "
              f"({asked_at_copy} when it was copied)")
        print(f"watcher thread CPU over {IDLE_S} s at rest: {cpu_ms} ms")
        print(f"footprint with the clipboard page ({shown} items) and popup shown: {pss:.0f} MB PSS")
    finally:
        for o in owners:
            o.stop()
        app.stop()

    results = {}
    hostile(results)
    print(f"slowest window answer at rest: {results['rest']:.0f} ms")
    for name in ("40 MB copy", "endless INCR"):
        worst, grown = results[name]
        print(f"slowest window answer with a {name} on the clipboard: {worst:.0f} ms; own memory {grown:+.0f} MB")
    for label in ("empty home", "100 MB history"):
        ms, mb = results[label]
        print(f"start to pages loaded (automation) with {label}: {ms:.0f} ms; own memory {mb:.0f} MB")


if __name__ == "__main__":
    main()
