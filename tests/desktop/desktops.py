"""One private desktop (scripts/with-desktop) per pytest process.

A pytest-xdist worker, or a plain pytest run that is not already inside a desktop, starts its own
`scripts/with-desktop --pulse --keyring` whose command reports its environment and then waits; the
process takes that environment (DISPLAY, the session bus, HOME and the XDG folders, ...) for its
tests. At the end the desktop is stopped by its pid; should the process die first, the helper sees
its pipe close and the desktop tears itself down.
"""
import json
import os
import signal
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "with-desktop")

# Runs inside the desktop: prints its environment, then waits until the pipe named by its
# argument closes.
HELPER = ("import json, os, sys; sys.stdout.write(json.dumps(dict(os.environ)) + '\\n'); sys.stdout.flush();"
          " os.fdopen(int(sys.argv[1]), 'rb').read()")


def default_workers():
    """Half the processors, at most four: every worker runs the program, its web processes and a
    whole private desktop, and the tests must keep passing on a loaded machine."""
    n = os.environ.get("LETTRICK_DESKTOP_WORKERS")
    if n:
        return max(1, int(n))
    return max(1, min((os.cpu_count() or 2) // 2, 4))


class Desktop:
    def __init__(self):
        read_end, self._keep = os.pipe()
        self.proc = subprocess.Popen([SCRIPT, "--pulse", "--keyring", "--", sys.executable, "-c", HELPER,
                                      str(read_end)],
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, text=True,
                                     pass_fds=(read_end,))
        os.close(read_end)
        line = self.proc.stdout.readline()
        if not line:
            self.proc.wait(30)
            raise RuntimeError(f"with-desktop did not start (exit code {self.proc.returncode})")
        self.env = json.loads(line)

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        os.close(self._keep)
        self.proc.stdout.close()


def wanted(config):
    """Whether this pytest process runs tests and has no desktop of its own yet."""
    if hasattr(config, "workerinput"):
        return True  # each xdist worker its own desktop
    if getattr(config.option, "numprocesses", None):
        return False  # the xdist controller runs no test
    return "LETTRICK_DESKTOP_DIR" not in os.environ


def start(config):
    try:
        desktop = Desktop()
    except RuntimeError:
        desktop = Desktop()  # once more: a busy machine can be slow to bring up a display
    os.environ.clear()
    os.environ.update(desktop.env)
    return desktop
