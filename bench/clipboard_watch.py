"""The clipboard watcher in the whole program, run inside scripts/with-desktop: copy to listed
(owner ready -> the text in the history file), the requests an unchanged clipboard's owner is asked
over 30 s, the watcher thread's CPU at rest, and the footprint with the clipboard page and popup
shown over a full history."""
import os
import random
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
os.environ.setdefault("LETTRICK_BIN", sys.argv[1] if len(sys.argv) > 1 else "build/lettrick")
from apps import ClipOwner  # noqa: E402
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


if __name__ == "__main__":
    main()
