"""Whole-program benchmarks, run inside scripts/with-desktop:
start-up to every page loaded, the footprint at rest (PSS of the program, its web and network
processes), and a page -> native command round trip."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
os.environ.setdefault("LETTRICK_BIN", sys.argv[1] if len(sys.argv) > 1 else "build/lettrick")
from lettrick import Lettrick, wait_until  # noqa: E402

RUNS = int(os.environ.get("RUNS", "5"))


def tree(pid):
    pids, i = [pid], 0
    while i < len(pids):
        out = subprocess.run(["pgrep", "-P", str(pids[i])], capture_output=True, text=True).stdout.split()
        pids += [int(p) for p in out]
        i += 1
    return pids


def pss_kb(pid):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def one_start():
    t0 = time.monotonic()
    app = Lettrick.start(automation=False)
    loaded_ms = (time.monotonic() - t0) * 1000
    inner = [line for line in app.log().splitlines() if "all-pages-loaded" in line]
    time.sleep(3)
    pids = tree(app.pid())
    names = [open(f"/proc/{p}/comm").read().strip() for p in pids]
    pss = sum(pss_kb(p) for p in pids) / 1024
    webprocs = sum(1 for n in names if n.startswith("WebKitWebProces"))
    app.stop()
    return loaded_ms, float(inner[0].split()[-1]) if inner else None, pss, webprocs


def round_trip(n=500):
    app = Lettrick.start()
    try:
        ms = app.js_async("main", """
            const n = args[0];
            const t0 = performance.now();
            for (let i = 0; i < n; i++) {
              await fetch('/__ipc/open_windowx', {method: 'POST', body: '{}'}).then(r => r.text());
            }
            return (performance.now() - t0) / n;
        """, n)
    finally:
        app.stop()
    return ms


def main():
    starts = [one_start() for _ in range(RUNS)]
    wall = statistics.median(s[0] for s in starts)
    inner = statistics.median(s[1] for s in starts if s[1] is not None)
    pss = statistics.median(s[2] for s in starts)
    print(f"start-up to all pages loaded (wall, incl. polling): median {wall:.0f} ms over {RUNS} runs")
    print(f"start-up to all pages loaded (in-process clock):     median {inner:.0f} ms")
    print(f"footprint at rest, PSS of all processes:             median {pss:.0f} MB "
          f"(web processes: {starts[0][3]})")
    print(f"command round trip page -> native -> page:          {round_trip():.3f} ms")


if __name__ == "__main__":
    main()
