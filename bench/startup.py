"""Whole-program benchmarks, run inside scripts/with-desktop:
start-up to every page loaded, the footprint at rest once the pages have settled (PSS of the
program, its web and network processes), the idle cost at rest (CPU time and wake-ups over 30 s),
and a page -> native command round trip. With BASELINE set to another build's program, the
start-up and the libraries mapped at rest are measured side by side first, in alternating runs."""
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
os.environ.setdefault("LETTRICK_BIN", sys.argv[1] if len(sys.argv) > 1 else "build/lettrick")
import lettrick  # noqa: E402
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


def settled_pss(pid, settle=8):
    """PSS in MB once the pages have settled: the median of three samples a second apart, from
    `settle` seconds after every page loaded (the pages keep growing for some seconds after)."""
    time.sleep(settle)
    samples = []
    for _ in range(3):
        samples.append(sum(pss_kb(p) for p in tree(pid)) / 1024)
        time.sleep(1)
    return statistics.median(samples)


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


def mapped_libraries(pid):
    with open(f"/proc/{pid}/maps") as f:
        return sorted({os.path.basename(line.split()[-1]) for line in f if ".so" in line})


def side_by_side(ours, baseline, runs):
    """Start-up (wall, the log polled every 5 ms) and the libraries mapped once the pages loaded,
    starts of the two programs alternating."""
    poll = lettrick.wait_until
    lettrick.wait_until = lambda *a, **k: poll(*a, **{**k, "interval": 0.005})
    times = {ours: [], baseline: []}
    libs = {}
    try:
        for _ in range(runs):
            for binary in (baseline, ours):
                t0 = time.monotonic()
                app = Lettrick.start(automation=False, program=binary)
                times[binary].append((time.monotonic() - t0) * 1000)
                libs[binary] = mapped_libraries(app.pid())
                app.stop()
    finally:
        lettrick.wait_until = poll
    for label, binary in (("before", baseline), ("now", ours)):
        print(f"side by side, {label:6}: start-up median {statistics.median(times[binary]):.0f} ms "
              f"(best {min(times[binary]):.0f}) over {runs} runs; {len(libs[binary])} libraries mapped at rest")
    gone = sorted(set(libs[baseline]) - set(libs[ours]))
    print(f"libraries no longer mapped at rest ({len(gone)}): {' '.join(gone)}")
    print(f"mapped at rest now: {' '.join(libs[ours])}")


def cpu_and_wakeups(pids):
    """CPU ticks and context switches (wake-ups) of every thread of `pids`, by thread."""
    out = {}
    for p in pids:
        try:
            tasks = os.listdir(f"/proc/{p}/task")
        except OSError:
            continue
        for t in tasks:
            try:
                with open(f"/proc/{p}/task/{t}/stat") as f:
                    fields = f.read().rsplit(") ", 1)[1].split()
                with open(f"/proc/{p}/task/{t}/status") as f:
                    switches = sum(int(line.split()[1]) for line in f if "ctxt_switches" in line)
                out[t] = (int(fields[11]) + int(fields[12]), switches)
            except OSError:
                pass
    return out


def idle(args, seconds=30):
    """CPU ticks and wake-ups over `seconds` at rest, after the pages have settled."""
    app = Lettrick.start(automation=False, args=args)
    try:
        settled_pss(app.pid())
        pids = tree(app.pid())
        before = cpu_and_wakeups(pids)
        time.sleep(seconds)
        after = cpu_and_wakeups(pids)
    finally:
        app.stop()
    # Threads that ended meanwhile (idle pool workers) are left out; new ones count from zero.
    deltas = [(t - before.get(tid, (0, 0))[0], s - before.get(tid, (0, 0))[1]) for tid, (t, s) in after.items()]
    return sum(d[0] for d in deltas), sum(d[1] for d in deltas)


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
    if os.environ.get("BASELINE"):
        side_by_side(os.path.abspath(os.environ["LETTRICK_BIN"]), os.path.abspath(os.environ["BASELINE"]),
                     int(os.environ.get("SIDE_RUNS", "15")))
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
