"""Whole-program benchmarks, run inside scripts/with-desktop:
start-up to every page loaded, the footprint at rest once the pages have settled (PSS of the
program, its web and network processes), the idle cost at rest (CPU time and wake-ups over 30 s),
and a page -> native command round trip."""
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


def settled_pss(pid, limit=30):
    """PSS in MB once it has grown by less than 1 MB a second for 3 seconds (at most `limit` s)."""
    last, calm = None, 0
    for _ in range(limit):
        time.sleep(1)
        now = sum(pss_kb(p) for p in tree(pid)) / 1024
        calm = calm + 1 if last is not None and abs(now - last) < 1 else 0
        last = now
        if calm >= 3:
            break
    return last


def one_start():
    t0 = time.monotonic()
    app = Lettrick.start(automation=False)
    loaded_ms = (time.monotonic() - t0) * 1000
    inner = [line for line in app.log().splitlines() if "all-pages-loaded" in line]
    pss = settled_pss(app.pid())
    names = [open(f"/proc/{p}/comm").read().strip() for p in tree(app.pid())]
    webprocs = sum(1 for n in names if n.startswith("WebKitWebProces"))
    app.stop()
    return loaded_ms, float(inner[0].split()[-1]) if inner else None, pss, webprocs


def cpu_and_wakeups(pids):
    """CPU ticks and context switches (wake-ups) summed over every thread of `pids`."""
    ticks = switches = 0
    for p in pids:
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/stat") as f:
                    fields = f.read().rsplit(") ", 1)[1].split()
                ticks += int(fields[11]) + int(fields[12])
                with open(f"/proc/{p}/task/{t}/status") as f:
                    switches += sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
            except OSError:
                pass
    return ticks, switches


def idle(args, seconds=30):
    """CPU ticks and wake-ups over `seconds` at rest, after the pages have settled."""
    app = Lettrick.start(automation=False, args=args)
    try:
        settled_pss(app.pid())
        pids = tree(app.pid())
        t0, s0 = cpu_and_wakeups(pids)
        time.sleep(seconds)
        t1, s1 = cpu_and_wakeups(pids)
    finally:
        app.stop()
    return t1 - t0, s1 - s0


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
    hz = os.sysconf("SC_CLK_TCK")
    for label, args in (("in the tray (--hidden)", ["--hidden"]), ("main window shown", [])):
        ticks, wakeups = idle(args)
        print(f"idle over 30 s, {label + ':':<24}  {ticks} ticks ({100 * ticks / hz / 30:.2f} % of a core), "
              f"{wakeups} wake-ups")
    print(f"command round trip page -> native -> page:          {round_trip():.3f} ms")


if __name__ == "__main__":
    main()
