"""Window commands from a page on real X11 windows: moves, sizes, visibility, monitors, dragging."""
import pytest

from lettrick import CallError, wait_until, windows_of, x


def mic_window(app):
    """The mic window's X geometry (it has no decorations, so this is its outer frame too)."""
    found = [w for w in windows_of(app.pid()) if w["name"] == "Lettrick dictation"]
    return found[0] if found else None


def shown_mic(app):
    app.record_events("mic")
    app.record_events("main")
    assert app.plugin("window", "show", label="mic") is None
    assert wait_until(lambda: (mic_window(app) or {}).get("mapped"), what="the mic window to show")
    return app.plugin("window", "scale_factor", label="mic")


def test_moves_and_sizes_reach_the_window_and_the_moved_event_carries_its_position(app):
    scale = shown_mic(app)
    assert app.plugin("window", "is_visible", label="mic") is True

    assert app.plugin("window", "set_position", {"x": 300, "y": 200}, label="mic") is None
    want = {"x": 300 * scale, "y": 200 * scale}
    assert wait_until(lambda: [e for e in app.events("mic", "window-moved") if e["payload"] == want],
                      what="the moved event")
    assert app.plugin("window", "outer_position", label="mic") == want
    w = mic_window(app)
    assert (w["x"], w["y"]) == (want["x"], want["y"])
    assert app.events("main", "window-moved") == []  # only the moved window hears it

    # The mic window is not resizable by the user; the page still sets its size, larger and smaller.
    for width, height in ((430, 112), (64, 64)):
        assert app.plugin("window", "set_size", {"width": width, "height": height}, label="mic") is None
        assert wait_until(lambda: (mic_window(app)["width"], mic_window(app)["height"]) == (width * scale,
                                                                                          height * scale),
                          what=f"the mic window at {width}x{height}")
        assert app.plugin("window", "inner_size", label="mic") == {"width": width * scale, "height": height * scale}

    # Another window is addressed by its label.
    assert app.plugin("window", "hide", {"label": "mic"}) is None
    assert wait_until(lambda: not mic_window(app)["mapped"], what="the mic window to hide")
    assert app.plugin("window", "is_visible", label="mic") is False


def test_monitors_and_refused_arguments(app):
    root = x("xwininfo", "-root")
    fields = dict(line.strip().split(":", 1) for line in root.splitlines() if ":" in line)
    screen = {"width": int(fields["Width"]), "height": int(fields["Height"])}
    primary = app.plugin("window", "primary_monitor")
    assert primary["size"] == screen and primary["position"] == {"x": 0, "y": 0}
    assert app.plugin("window", "current_monitor")["size"] == screen

    cases = [
        ("set_size", {"width": 0, "height": 100}, "set_size needs positive numbers width and height"),
        ("set_size", {"width": "wide", "height": 100}, "set_size needs positive numbers width and height"),
        ("set_position", {"x": 10}, "set_position needs numbers x and y"),
        ("show", {"label": "nowhere"}, "No window is labelled nowhere"),
    ]
    for command, args, text in cases:
        with pytest.raises(CallError) as e:
            app.plugin("window", command, args)
        assert str(e.value) == text


def test_start_dragging_lets_the_window_manager_move_the_window_with_the_pointer(app):
    scale = shown_mic(app)
    app.plugin("window", "set_position", {"x": 200, "y": 200}, label="mic")
    wait_until(lambda: (mic_window(app)["x"], mic_window(app)["y"]) == (200 * scale, 200 * scale),
               what="the mic window in place")
    start = mic_window(app)
    # The page asks for the drag while the user holds the button down on its window.
    x("xdotool", "mousemove", "--sync", str(start["x"] + 10), str(start["y"] + 10))
    x("xdotool", "mousedown", "1")
    try:
        assert app.plugin("window", "start_dragging", label="mic") is None
        for step in range(1, 11):
            x("xdotool", "mousemove", "--sync", str(start["x"] + 10 + 15 * step), str(start["y"] + 10 + 10 * step))
    finally:
        x("xdotool", "mouseup", "1")
    # The page hears where the drag left the window.
    def settled():
        w = mic_window(app)
        heard = app.events("mic", "window-moved")
        return w if ((w["x"], w["y"]) != (start["x"], start["y"]) and heard
                     and heard[-1]["payload"] == {"x": w["x"], "y": w["y"]}) else None

    moved = wait_until(settled, what="the window to follow the pointer and the page to hear it")
    assert moved["x"] > start["x"] and moved["y"] > start["y"]
