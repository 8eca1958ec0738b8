"""CPU cost of a running two-stream recording, run inside `scripts/with-desktop --pulse`: the
program's own CPU time (user + system, all its threads) over a stretch while recording the
microphone and the computer's sound, less the same stretch while idle, as a share of one core.
Usage: recording_cpu.py LETTRICK_BIN"""
import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
os.environ.setdefault("LETTRICK_BIN", sys.argv[1] if len(sys.argv) > 1 else "build/lettrick")
from lettrick import Lettrick  # noqa: E402

STRETCH = float(os.environ.get("STRETCH", "20"))
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def share(pid):
    t0, c0 = time.monotonic(), cpu_seconds(pid)
    time.sleep(STRETCH)
    return (cpu_seconds(pid) - c0) / (time.monotonic() - t0)


def main():
    app = Lettrick.start()
    player = subprocess.Popen(["paplay", "--device=speaker", "/dev/zero", "--raw"])
    try:
        pid = app.pid()
        time.sleep(3)
        idle = share(pid)
        app.call("start_recording", {"mic": True, "system": True, "chunkSeconds": 20})
        recording = share(pid)
        app.call("stop_recording")
        print(f"two-stream recording: {100 * (recording - idle):.2f} % of one core "
              f"(program {100 * recording:.2f} % while recording, {100 * idle:.2f} % idle, {STRETCH:.0f} s each)")
    finally:
        player.terminate()
        player.wait(10)
        app.stop()


if __name__ == "__main__":
    main()
