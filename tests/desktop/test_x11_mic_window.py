"""The floating mic's X window as a user meets it: where it shows, after the capture overlay and
after "Show the mic" off and on, what is stored as its place, and its shape without a compositor."""
import re
import subprocess

import pytest

from lettrick import ended, have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not have("xdotool"), reason="needs xdotool")

MIC = "Lettrick dictation"


def mic(app):
    found = [w for w in windows_of(app.pid()) if w["name"] == MIC]
    return found[0] if found else None


def mic_at(app, place):
    """Waits until the mic is mapped with its upper-left corner at `place`."""
    return wait_until(lambda: (m := mic(app)) and m["mapped"] and (m["x"], m["y"]) == place and m, 20,
                      what=f"the mic mapped at {place} (now {mic(app)})")


def stored_position(app):
    return (app.stored("lettrick-settings") or {}).get("micPosition")


def switch_mic(app):
    """Clicks "Show the mic" on the Dictation page, as a user does."""
    app.js("main", "document.querySelector('[aria-label=\"Show the mic\"]').click()")


def open_dictation_page(app):
    app.js("main", "document.querySelector('[data-page=\"dictation\"]').click()")
    wait_until(lambda: app.js("main", "return !!document.querySelector('[aria-label=\"Show the mic\"]')"), 20,
               what="the Dictation page")


def overlay(app):
    found = [w for w in windows_of(app.pid()) if w["width"] >= 1900 and w["height"] >= 1000]
    return found[0] if found else None


def test_the_mic_comes_back_after_the_capture_overlay_and_stays_at_its_place(app):
    open_dictation_page(app)
    if app.js("main", "return document.querySelector('[aria-label=\"Show the mic\"]').getAttribute('aria-checked')") != "true":
        switch_mic(app)
    mic_at(app, (40, 120))

    # Escape, then a drag on the overlay: each time the mic is hidden while it shows, and back after.
    for leave in ("escape", "drag"):
        x("xdotool", "key", "ctrl+shift+alt+4")
        wait_until(lambda: (o := overlay(app)) and o["mapped"], 20, what="the capture overlay")
        assert not mic(app)["mapped"]
        app.wait_log("keyboard-grabbed capture")
        if leave == "escape":
            x("xdotool", "key", "Escape")
        else:
            x("xdotool", "mousemove", "300", "300", "mousedown", "1")
            x("xdotool", "mousemove", "400", "380")
            x("xdotool", "mousemove", "500", "460", "mouseup", "1")
        wait_until(lambda: not overlay(app)["mapped"], 20, what="the overlay hidden")
        mic_at(app, (40, 120))

    # Off and on: where the window manager would put it is neither used nor stored.
    for _ in range(2):
        switch_mic(app)
        wait_until(lambda: not mic(app)["mapped"], 20, what="the mic hidden")
        switch_mic(app)
        mic_at(app, (40, 120))
    assert stored_position(app) is None

    # A drag by the user is stored, and the mic comes back there.
    m = mic(app)
    cx, cy = m["x"] + m["width"] // 2, m["y"] + m["height"] // 2
    x("xdotool", "mousemove", "--sync", str(cx), str(cy))
    x("xdotool", "mousedown", "1")
    try:
        for step in range(1, 16):
            x("xdotool", "mousemove", "--sync", str(cx + 2 * step * step), str(cy + 3 * step * step // 2))
    finally:
        x("xdotool", "mouseup", "1")
    wait_until(lambda: stored_position(app), 20, what=f"the dragged place stored (the mic: {mic(app)})")
    place = stored_position(app)
    moved = mic(app)
    assert (moved["x"], moved["y"]) == (place["x"], place["y"])
    assert (place["x"], place["y"]) != (40, 120)
    switch_mic(app)
    wait_until(lambda: not mic(app)["mapped"], 20, what="the mic hidden")
    switch_mic(app)
    mic_at(app, (place["x"], place["y"]))
    assert stored_position(app) == place


def shape_extents(wid):
    """The window's bounding shape as (width, height, x, y), or None when it has none."""
    m = re.search(r"Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", x("xwininfo", "-shape", "-id", str(wid)))
    return tuple(int(v) for v in m.groups()) if m else None


@pytest.mark.skipif(not have("xcompmgr"), reason="needs xcompmgr")
def test_without_a_compositor_the_mic_window_is_cut_to_its_round_button(app):
    open_dictation_page(app)
    if app.js("main", "return document.querySelector('[aria-label=\"Show the mic\"]').getAttribute('aria-checked')") != "true":
        switch_mic(app)
    m = mic_at(app, (40, 120))
    orb = app.js("mic", "const r = document.querySelector('.orb').getBoundingClientRect();"
                        "return [r.width, r.height, r.left, r.top].map(Math.round)")
    # openbox alone: the shape is the orb's circle, whose bounding box is the orb.
    wait_until(lambda: shape_extents(m["id"]) == tuple(orb), 20,
               what=f"the mic shaped to {orb} (now {shape_extents(m['id'])})")
    assert shape_extents(m["id"])[:2] < (m["width"], m["height"])

    compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        app.wait_log("composited on")
        wait_until(lambda: shape_extents(m["id"]) is None, 20, what="no shape under the compositor")
    finally:
        compositor.terminate()
        ended(compositor.pid)
    app.wait_log("composited off")
    wait_until(lambda: shape_extents(m["id"]) == tuple(orb), 20, what="the mic shaped again")
