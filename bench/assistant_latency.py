"""Whole-program benchmark, run inside scripts/with-desktop: the assistant shortcut pressed over a
line selected in mousepad, the keys released at once (XTest, one flush), then
  (a) release -> "assistant-selection" in the assistant page, minus the capture's fixed pauses
      (the first 15 ms clipboard poll and the 30 ms before the read);
  (b) release -> the assistant window shown with the selected text (the frame after the page
      is visible with the text in its box).
Both ends are wall-clock times: Python's after the keys were flushed, the page's Date.now()."""
import ctypes
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "desktop"))
os.environ.setdefault("LETTRICK_BIN", sys.argv[1] if len(sys.argv) > 1 else "build/lettrick")
from lettrick import Lettrick, wait_until, windows_of  # noqa: E402
from test_x11_selection import Clip, Mousepad, clipboard  # noqa: E402

RUNS = int(os.environ.get("RUNS", "10"))
FIXED_PAUSES_MS = 15 + 30
LINE = "The quick brown fox jumps over the lazy dog"

# Records, in the assistant page, when the selection arrived and the first frame painted after
# the page was visible with that text in its box.
PROBE = """
window.__probe = {};
if (!window.__probeInstalled) {
  window.__probeInstalled = true;
  const prev = window.__lettrickEvent;
  window.__lettrickEvent = (name, payload) => {
    if (prev) prev(name, payload);
    if (name !== 'assistant-selection') return;
    const p = window.__probe;
    p.selection = Date.now();
    p.text = payload.text;
    const check = () => {
      const box = document.querySelector('.write-pane textarea');
      if (document.visibilityState === 'visible' && box && box.value === payload.text) {
        requestAnimationFrame(() => { p.shown = Date.now(); });
      } else {
        requestAnimationFrame(check);
      }
    };
    check();
  };
}
"""


class Keys:
    """Synthesised key events on an X connection of our own."""

    def __init__(self):
        self.x = ctypes.CDLL("libX11.so.6")
        self.t = ctypes.CDLL("libXtst.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.t.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.d = self.x.XOpenDisplay(None)
        # Control_L, Shift_L, space
        self.codes = [self.x.XKeysymToKeycode(self.d, s) for s in (0xFFE3, 0xFFE1, 0x20)]

    def chord(self):
        """Presses the three keys and releases them at once; returns the time the release reached the server."""
        for c in self.codes:
            self.t.XTestFakeKeyEvent(self.d, c, 1, 0)
        for c in reversed(self.codes):
            self.t.XTestFakeKeyEvent(self.d, c, 0, 0)
        self.x.XSync(self.d, 0)
        return time.time() * 1000


def assistant_mapped(app):
    return any(w["mapped"] for w in windows_of(app.pid()) if w["name"] == "Lettrick assistant")


def main():
    folder = tempfile.mkdtemp(prefix="lettrick-bench-", dir=os.environ.get("LETTRICK_DESKTOP_DIR"))
    app = Lettrick.start()
    pad = Mousepad(os.path.join(folder, "doc.txt"), LINE + "\nsecond line\n")
    clip = Clip("KEEP")
    keys = Keys()
    selection_ms, shown_ms = [], []
    try:
        for run in range(RUNS + 1):  # the first run warms up and is not counted
            pad.select_first_line()
            wait_until(lambda: not assistant_mapped(app), 20, what="the assistant hidden")
            # A focus loss of the assistant just before a press counts as that press closing it.
            time.sleep(0.8)
            app.js("assistant", PROBE)
            released = keys.chord()
            probe = wait_until(lambda: (p := app.js("assistant", "return window.__probe")) and "shown" in p and p,
                               20, what="the assistant showing the selection")
            assert probe["text"] == LINE, probe
            wait_until(lambda: clipboard() == "KEEP", 10, what="the clipboard restored")
            if run:
                selection_ms.append(probe["selection"] - released - FIXED_PAUSES_MS)
                shown_ms.append(probe["shown"] - released)
    finally:
        clip.stop()
        pad.close()
        app.stop()

    def line(label, values, target):
        print(f"{label} median {statistics.median(values):.0f} ms, max {max(values):.0f} ms "
              f"over {RUNS} runs (target < {target} ms)")

    line("assistant shortcut release -> assistant-selection, beyond the fixed 45 ms:", selection_ms, 60)
    line("assistant shortcut release -> assistant shown with the text:             ", shown_ms, 150)


if __name__ == "__main__":
    main()
