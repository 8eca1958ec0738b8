"""How the windows meet the desktop: cut to their cards without a compositor, the window icon, the
web views' context menu."""
import re
import subprocess
import time

import pytest

from lettrick import ended, have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not (have("xdotool") and have("import")), reason="needs xdotool and imagemagick")


def pixel(px, py):
    """The screen's colour at (px, py) as (r, g, b)."""
    out = x("import", "-window", "root", "-crop", f"1x1+{px}+{py}", "-depth", "8", "txt:-")
    return tuple(int(v) for v in re.search(r"\((\d+),(\d+),(\d+)", out.splitlines()[-1]).groups())


def shown(app, name):
    return wait_until(lambda: next((w for w in windows_of(app.pid()) if w["name"] == name and w["mapped"]), None),
                      20, what=f"{name} shown")


def near(a, b):
    return all(abs(p - q) <= 3 for p, q in zip(a, b))


def page_colour(app, label):
    rgb = app.js(label, "return getComputedStyle(document.body).backgroundColor")
    return tuple(int(v) for v in re.findall(r"\d+", rgb)[:3])


def opaque(app, label):
    return app.js(label, "return document.documentElement.hasAttribute('data-opaque')")


def shape_extents(wid):
    """The window's bounding shape as (width, height, x, y), or None when it has none."""
    m = re.search(r"Window shape extents:\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)", x("xwininfo", "-shape", "-id", str(wid)))
    return tuple(int(v) for v in m.groups()) if m else None


DESKTOP = (58, 122, 58)


@pytest.mark.skipif(not (have("xcompmgr") and have("xsetroot")), reason="needs xcompmgr and xsetroot")
def test_transparent_windows_show_the_desktop_around_their_card_with_or_without_a_compositor(app):
    # Nothing of ours behind the assistant: where it is clear, the desktop shows.
    x("xsetroot", "-solid", "#%02x%02x%02x" % DESKTOP)
    app.plugin("window", "hide", {"label": "main"})
    wait_until(lambda: not any(w["mapped"] for w in windows_of(app.pid()) if w["name"] == "Lettrick"), 20,
               what="the main window hidden")
    app.call("open_window", {"label": "assistant"})
    w = shown(app, "Lettrick assistant")
    corner = (w["x"] + 1, w["y"] + 1)  # outside the rounded card
    middle = (w["x"] + w["width"] // 2, w["y"] + w["height"] // 2)
    # openbox alone composites nothing: the window is cut to its card, the corner is the desktop.
    wait_until(lambda: shape_extents(w["id"]), 10, what="the assistant shaped")
    assert not opaque(app, "assistant")
    wait_until(lambda: near(pixel(*corner), DESKTOP), 10, what=f"the desktop at the corner (now {pixel(*corner)})")
    assert not near(pixel(*middle), DESKTOP)

    compositor = subprocess.Popen(["xcompmgr"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        app.wait_log("composited on")
        wait_until(lambda: shape_extents(w["id"]) is None, 10, what="the shape gone under the compositor")
        assert not opaque(app, "assistant")
        assert app.js("assistant", "return getComputedStyle(document.body).backgroundColor") == "rgba(0, 0, 0, 0)"
        # The compositor paints a desktop of its own: the corner shows whatever a free spot shows.
        wait_until(lambda: near(pixel(*corner), pixel(3, 3)), 10, what=f"the corner transparent (now {pixel(*corner)})")
        # A window hidden meanwhile shows clear too.
        app.call("open_window", {"label": "clipboard"})
        popup = shown(app, "Lettrick clipboard history")
        assert shape_extents(popup["id"]) is None
    finally:
        compositor.terminate()
        ended(compositor.pid)
    app.wait_log("composited off")
    app.call("open_window", {"label": "assistant"})  # it hid when the popup took the focus
    shown(app, "Lettrick assistant")
    wait_until(lambda: shape_extents(w["id"]), 10, what="the assistant shaped again")
    wait_until(lambda: near(pixel(*corner), DESKTOP), 10, what="the desktop at the corner again")
    assert not near(pixel(*middle), DESKTOP)


def icon_sizes(wid):
    out = x("xprop", "-id", str(wid), "_NET_WM_ICON", check=False)
    return sorted({int(a) for a, b in re.findall(r"Icon \((\d+) x (\d+)\)", out) if a == b})


def test_every_window_has_the_application_icon(app):
    names = ["Lettrick", "Lettrick assistant", "Lettrick dictation", "Lettrick clipboard history"]
    found = {w["name"]: w["id"] for w in windows_of(app.pid()) if w["name"] in names}
    assert sorted(found) == sorted(names)
    for name, wid in found.items():
        assert icon_sizes(wid) == [16, 24, 32, 48, 64], name


def root_children():
    """The mapped windows straight under the root (frames, menus and other pop-ups)."""
    out = x("xwininfo", "-root", "-children")
    ids = re.findall(r"^\s+(0x[0-9a-f]+) ", out, re.M)
    return {i for i in ids if "IsViewable" in x("xwininfo", "-id", i, check=False)}


def right_click(px, py):
    x("xdotool", "mousemove", str(px), str(py), "click", "3")


def test_the_context_menu_offers_editing_in_text_fields_and_nothing_elsewhere(app):
    main = shown(app, "Lettrick")
    # A text field and plain text at known places of the main page.
    app.js("main", """
        const field = document.createElement('input');
        field.id = 'probe-field';
        field.value = 'some text';
        field.style.cssText = 'position:fixed;left:20px;top:20px;width:200px;height:30px;z-index:99999';
        const plain = document.createElement('p');
        plain.id = 'probe-text';
        plain.textContent = 'plain words';
        plain.style.cssText = 'position:fixed;left:20px;top:80px;width:200px;height:30px;z-index:99999;background:#fff';
        document.body.append(field, plain);
    """)
    x("xdotool", "windowactivate", "--sync", str(main["id"]))

    before = root_children()
    right_click(main["x"] + 100, main["y"] + 95)
    app.wait_log("context-menu []")
    time.sleep(1)
    assert root_children() - before == set()

    right_click(main["x"] + 100, main["y"] + 35)
    line = wait_until(lambda: [l for l in app.log().splitlines() if l.startswith("lettrick-trace: context-menu [")
                               and l != "lettrick-trace: context-menu []"], 20, what="the field's menu")[0]
    entries = line.split("[", 1)[1].rstrip("]").split()
    assert {"cut", "copy", "paste", "select-all"} <= set(entries)
    assert set(entries) <= {"cut", "copy", "paste", "paste-as-plain-text", "delete", "select-all", "spelling-guess",
                            "no-guesses-found", "ignore-spelling", "learn-spelling", "ignore-grammar"}
    wait_until(lambda: root_children() - before, 10, what="the menu shown")
    x("xdotool", "key", "Escape")
    wait_until(lambda: not (root_children() - before), 10, what="the menu closed")
