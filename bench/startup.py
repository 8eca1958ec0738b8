"""Whole-program benchmarks, run inside scripts/with-desktop:
start-up to every page loaded, the footprint 10 s after start (anonymous memory and PSS of the
program, its web and network processes), the idle cost at rest (CPU ticks and wake-ups per minute
in the tray, with the main window shown, with the welcome card shown), the scripts and style sheets
each window loads, and a page -> native command round trip.

    startup.py BINARY [PREVIOUS_BINARY]

With a second binary (a build of the previous commit) every figure is measured for both in the same
run, side by side. Each binary's ui/dist is looked up beside its build folder for the file sizes.
With BASELINE set to another build's program, the start-up and the libraries mapped at rest are
first measured side by side, in alternating runs."""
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
IDLE_SECONDS = int(os.environ.get("IDLE_SECONDS", "60"))
BINARIES = [os.path.abspath(b) for b in (sys.argv[1:] or ["build/lettrick"])]


def tree(pid):
    pids, i = [pid], 0
    while i < len(pids):
        out = subprocess.run(["pgrep", "-P", str(pids[i])], capture_output=True, text=True).stdout.split()
        pids += [int(p) for p in out]
        i += 1
    return pids


def rollup_kb(pid, field):
    try:
        with open(f"/proc/{pid}/smaps_rollup") as f:
            for line in f:
                if line.startswith(field + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def pss_kb(pid):
    return rollup_kb(pid, "Pss")


def footprint_mb(pid):
    """(anonymous memory, PSS) in MB of the program and every process under it."""
    pids = tree(pid)
    return (sum(rollup_kb(p, "Anonymous") for p in pids) / 1024, sum(rollup_kb(p, "Pss") for p in pids) / 1024)


def anon_by_process(pid):
    """Per process of the tree: (name, anonymous MB, of which in library mappings, threads). The part in
    libraries is their relocated data (the same at every start); the rest is heaps, stacks and JIT."""
    out = []
    for p in tree(pid):
        total = in_libs = 0
        try:
            name = open(f"/proc/{p}/comm").read().strip()
            threads = len(os.listdir(f"/proc/{p}/task"))
            backed = False
            with open(f"/proc/{p}/smaps") as f:
                for line in f:
                    head = line.split(None, 6)
                    if head and "-" in head[0] and not head[0].endswith(":"):
                        backed = len(head) > 5 and head[5].startswith("/")
                    elif head and head[0] == "Anonymous:":
                        total += int(head[1])
                        in_libs += int(head[1]) if backed else 0
        except OSError:
            continue
        out.append((name, total / 1024, in_libs / 1024, threads))
    return out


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
    # 10 s after start
    time.sleep(max(0.0, 10 - (time.monotonic() - t0)))
    anon, pss = footprint_mb(app.pid())
    by_process = anon_by_process(app.pid())
    webprocs = sum(1 for n, *_ in by_process if n.startswith("WebKitWebProces"))
    app.stop()
    return loaded_ms, float(inner[0].split()[-1]) if inner else None, anon, pss, webprocs, by_process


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


def returning_user_home():
    """A home whose user has finished the welcome card (stored well before the program ends)."""
    app = Lettrick.start()
    time.sleep(2)
    home = app.home
    app.stop()
    return home


def idle(args, home=None, seconds=IDLE_SECONDS):
    """CPU ticks and wake-ups per minute at rest, after the pages have settled."""
    app = Lettrick.start(automation=False, args=args, home=home)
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
    per_minute = 60 / seconds
    return sum(d[0] for d in deltas) * per_minute, sum(d[1] for d in deltas) * per_minute


def loaded_files(binary):
    """Per window, the KB of script and of style sheets its page loaded (sizes from ui/dist)."""
    dist = os.path.join(os.path.dirname(binary), "..", "ui", "dist")
    app = Lettrick.start()
    out = {}
    try:
        time.sleep(2)
        for label in ("main", "assistant", "mic", "alarm", "clipboard", "capture"):
            try:
                names = app.js(label, "return performance.getEntriesByType('resource').map(e => e.name)"
                                      ".concat([...document.scripts].map(s => s.src))"
                                      ".concat([...document.querySelectorAll('link[href]')].map(l => l.href))")
            except Exception:
                continue
            paths = {n.split("://localhost/", 1)[-1].split("?")[0] for n in names if "://localhost/" in n}
            size = lambda ext: sum(os.path.getsize(os.path.join(dist, p)) for p in paths  # noqa: E731
                                   if p.endswith(ext) and os.path.exists(os.path.join(dist, p))) / 1000
            out[label] = (size(".js"), size(".css"))
    finally:
        app.stop()
    return out


def round_trip(n=500):
    app = Lettrick.start()
    try:
        # At rest: in its first seconds the main page is still loading and running its start-up work,
        # which the calls would otherwise queue behind.
        time.sleep(3)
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


def measure(binary):
    lettrick.BIN = binary
    r = {}
    starts = [one_start() for _ in range(RUNS)]
    r["wall"] = statistics.median(x[0] for x in starts)
    r["inner"] = statistics.median(x[1] for x in starts if x[1] is not None)
    r["anon"] = statistics.median(x[2] for x in starts)
    r["pss"] = statistics.median(x[3] for x in starts)
    r["webprocs"] = starts[0][4]
    r["by_process"] = starts[-1][5]
    home = returning_user_home()
    r["tray"] = idle(["--hidden"], home)
    r["shown"] = idle([], home)
    r["welcome"] = idle([])
    r["files"] = loaded_files(binary)
    r["round_trip"] = round_trip()
    return r


def main():
    if os.environ.get("BASELINE"):
        side_by_side(os.path.abspath(os.environ["LETTRICK_BIN"]), os.path.abspath(os.environ["BASELINE"]),
                     int(os.environ.get("SIDE_RUNS", "15")))
    results = [measure(b) for b in BINARIES]
    heads = ["this build", "previous"][:len(results)]
    row = lambda label, cells: print(f"{label:<44}" + "".join(f"{c:>26}" for c in cells))  # noqa: E731
    row("", heads)
    row(f"start-up to all pages loaded, wall (med {RUNS})", [f"{r['wall']:.0f} ms" for r in results])
    row("start-up, in-process clock", [f"{r['inner']:.0f} ms" for r in results])
    row("10 s after start: anonymous memory", [f"{r['anon']:.0f} MB" for r in results])
    row("10 s after start: PSS", [f"{r['pss']:.0f} MB ({r['webprocs']} web proc.)" for r in results])
    hz = os.sysconf("SC_CLK_TCK")
    for key, label in (("tray", "idle per minute, in the tray"), ("shown", "idle per minute, main window at rest"),
                       ("welcome", "idle per minute, welcome card shown")):
        row(label, [f"{r[key][0]:.0f} ticks, {r[key][1]:.0f} wake-ups" for r in results])
        row("", [f"({100 * r[key][0] / hz / 60:.2f} % of a core)" for r in results])
    for label in ("main", "assistant", "mic", "alarm", "clipboard", "capture"):
        row(f"loaded by the {label} window: script, style", [
            f"{r['files'][label][0]:.0f} KB, {r['files'][label][1]:.0f} KB" if label in r["files"] else "?"
            for r in results])
    row("command round trip page -> native -> page", [f"{r['round_trip']:.3f} ms" for r in results])
    for head, r in zip(heads, results):
        print(f"anonymous memory by process, {head} (MB; in library mappings; threads): " +
              "; ".join(f"{n} {a:.1f} ({lib:.1f} in libraries), {t} threads" for n, a, lib, t in r["by_process"]))


if __name__ == "__main__":
    main()
