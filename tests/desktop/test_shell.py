"""The real program under a private desktop: windows, pages, the bridge, events and the policy."""
import http.server
import subprocess
import threading

import pytest

from lettrick import CallError, wait_until, windows_of, x

DECLARED = {
    # label: (title, width, height)
    "main": ("Lettrick", 940, 660),
    "assistant": ("Lettrick assistant", 500, 640),
    "mic": ("Lettrick dictation", 56, 56),
    "alarm": ("Lettrick", 380, 196),
    "clipboard": ("Lettrick clipboard history", 540, 580),
}


def web_processes(pid):
    out = subprocess.run(["pgrep", "-P", str(pid), "-f", "WebKitWebProcess"], capture_output=True, text=True)
    return out.stdout.split()


def test_declared_windows_pages_and_one_web_process(app):
    wins = [w for w in windows_of(app.pid()) if w["width"] > 10 and w["name"]]
    by_size = {(w["width"], w["height"]): w for w in wins}
    for label, (title, width, height) in DECLARED.items():
        w = by_size.get((width, height))
        assert w, f"no {width}x{height} window for {label}: {wins}"
        assert w["name"] == title
        # The floating microphone is the main page's to show once it has started (the mic switch).
        if label != "mic":
            assert w["mapped"] == (label == "main"), label

    for label in DECLARED:
        state = app.js(label, "return [document.readyState, document.documentElement.dataset.window || null,"
                              " window.__LETTRICK__.label]")
        assert state[0] == "complete"
        assert state[2] == label

    assert len(web_processes(app.pid())) == 1


def test_command_round_trip_and_errors(app):
    assert app.call("open_window", {"label": "settings"}) is None
    cases = [
        ("open_windowx", {}, "Command open_windowx not found"),
        ("set_mic_visible", {},
         "invalid args `visible` for command `set_mic_visible`: command set_mic_visible missing required key visible"),
    ]
    for command, args, text in cases:
        with pytest.raises(CallError) as e:
            app.call(command, args)
        assert str(e.value) == text
    with pytest.raises(CallError) as e:
        app.call("capture_rect", {"x": -1, "y": 0, "width": 10, "height": 10})
    assert str(e.value).startswith("invalid args `x` for command `capture_rect`: ")


def test_events_to_one_window_and_to_all(app):
    for label in ("main", "assistant"):
        app.record_events(label)
    app.call("send_to_assistant", {"text": "héllo \u2028 </script>"})
    got = app.wait_event("assistant", "assistant-text")
    assert got[0]["payload"] == "héllo \u2028 </script>"
    assert app.events("main", "assistant-text") == []

    app.plugin("event", "emit", {"event": "alarm-action", "payload": {"action": "snooze", "id": 7}}, label="alarm")
    for label in ("main", "assistant"):
        got = app.wait_event(label, "alarm-action")
        assert got[0]["payload"] == {"action": "snooze", "id": 7}


def test_ungranted_plugin_command_is_refused(app):
    for module, command in [("clipboard", "read_text"), ("global_shortcut", "register")]:
        with pytest.raises(CallError) as e:
            app.plugin(module, command, {})
        assert "not allowed" in str(e.value)


class _Hello(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        body = b"hello"
        self.send_response(200)
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


@pytest.fixture
def local_server():
    srv = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Hello)
    threading.Thread(target=srv.serve_forever, daemon=True).start()
    yield srv.server_address[1]
    srv.shutdown()


def test_policy_blocks_inline_scripts_and_plain_http_except_localhost(app, local_server):
    ran = app.js("main", """
        const s = document.createElement('script');
        s.textContent = 'window.__inlineRan = true';
        document.body.appendChild(s);
        return !!window.__inlineRan;
    """)
    assert ran is False

    fetch = """
        const [url] = args;
        try { const r = await fetch(url); return await r.text(); }
        catch (e) { return 'refused'; }
    """
    assert app.js_async("main", fetch, f"http://localhost:{local_server}/") == "hello"
    assert app.js_async("main", fetch, f"http://127.0.0.1:{local_server}/") == "refused"

    style = app.js("main", """
        const d = document.createElement('div');
        d.setAttribute('style', 'width: 123px');
        document.body.appendChild(d);
        return d.getBoundingClientRect().width;
    """)
    assert style == 123


def test_closing_main_hides_it_and_the_program_keeps_running(app):
    main = wait_until(lambda: [w for w in windows_of(app.pid()) if w["mapped"] and w["width"] == 940], what="main")
    wid = str(main[0]["id"])
    x("xdotool", "windowactivate", "--sync", wid)
    x("xdotool", "key", "alt+F4")
    wait_until(lambda: not [w for w in windows_of(app.pid()) if w["mapped"] and w["width"] == 940],
               what="main hidden")
    assert app.alive()
    assert app.call("open_window", {"label": "nothing"}) is None
