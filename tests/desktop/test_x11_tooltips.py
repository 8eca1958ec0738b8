"""Tooltips of the pages (GTK's tooltip windows over the web view): shown on hover, put away by the
click on their button, and not back while the pointer rests."""
import time

import pytest

from lettrick import have, wait_until, windows_of, x

pytestmark = pytest.mark.skipif(not have("xdotool"), reason="needs xdotool")


def tooltip(app):
    """The mapped tooltip window: small, nameless apart from the program's name."""
    found = [w for w in windows_of(app.pid()) if w["mapped"] and w["name"] == "Lettrick" and w["height"] < 80]
    return found[0] if found else None


def test_a_tooltip_goes_with_the_click_on_its_button(app):
    main = next(w for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["mapped"] and w["height"] > 300)
    app.js("main", "localStorage.setItem('lettrick-tasks', JSON.stringify([{id: 't1', title: 'Call Ana back', done: false,"
                   " createdAt: 1}])); window.dispatchEvent(new Event('lettrick-tasks-changed'));"
                   "document.querySelector('[data-page=\"tasks\"]').click()")
    wait_until(lambda: app.js("main", "return !!document.querySelector('[aria-label=\"Add to calendar\"]')"), 20,
               what="the Tasks page")
    cx, cy = app.js("main", "const r = document.querySelector('[aria-label=\"Add to calendar\"]').getBoundingClientRect();"
                            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]")
    px, py = main["x"] + cx, main["y"] + cy
    x("xdotool", "mousemove", "--sync", str(px - 4), str(py - 4))
    x("xdotool", "mousemove", "--sync", str(px), str(py))
    wait_until(lambda: tooltip(app), 20, what="the tooltip over the button")

    x("xdotool", "click", "1")
    wait_until(lambda: not tooltip(app), 10, what="the tooltip put away by the click")
    time.sleep(2)  # longer than the tooltip's delay: the resting pointer does not bring it back
    assert not tooltip(app)

    # Moving off and back shows it again (the export's banner may have moved the button down).
    x("xdotool", "mousemove", "--sync", str(main["x"] + 300), str(main["y"] + 60))
    cx, cy = app.js("main", "const r = document.querySelector('[aria-label=\"Add to calendar\"]').getBoundingClientRect();"
                            "return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)]")
    x("xdotool", "mousemove", "--sync", str(main["x"] + cx - 4), str(main["y"] + cy - 4))
    x("xdotool", "mousemove", "--sync", str(main["x"] + cx), str(main["y"] + cy))
    wait_until(lambda: tooltip(app), 20, what="the tooltip after the pointer came back")
