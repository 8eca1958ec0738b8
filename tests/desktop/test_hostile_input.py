"""Hostile input from the program's own pages: each is refused with a clear sentence or bounded,
and afterwards the program is alive with every window answering a command at once. The one web
process all pages share is killed too: the pages come back by themselves."""
import json
import os
import signal
import socket
import subprocess
import threading
import time

import pytest

from apps import click_at_element, install_handler
from lettrick import wait_until, windows_of, x
from test_plugins_opener import lines

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
TOOLS = os.path.abspath(os.path.join(FIXTURES, "fake_cli"))
LABELS = ["main", "assistant", "mic", "alarm", "clipboard"]

DEEP = "The arguments are nested more than 256 levels deep"


def nested(prefix, depth):
    """A JavaScript expression for a JSON text: `prefix` then arrays `depth` deep, then "}"."""
    return f"{json.dumps(prefix)} + '['.repeat({depth}) + ']'.repeat({depth}) + '}}'"


# (what, calling window, path, JavaScript expression for the body, status, text in the answer)
CASES = [
    ("a command body nested 150,000 deep", "main", "/__ipc/show_alarm", nested('{"payload":', 150000), 500, DEEP),
    ("an event payload nested 60,000 deep", "main", "/__plugin/event/emit",
     nested('{"event":"x","payload":', 60000), 500, DEEP),
    ("show_alarm with a payload 60,000 deep", "alarm", "/__ipc/show_alarm", nested('{"payload":', 60000), 500, DEEP),
    ("an object of 100,000 members", "main", "/__ipc/open_window",
     "'{' + Array.from({length: 100000}, (_, i) => `\"k${i}\":0`).join(',') + '}'", 500,
     "The arguments hold an object with more than 4096 members"),
    ("bytes after a NUL", "main", "/__ipc/open_window", "'{\"label\":\"main\"}\\u0000' + 'x'.repeat(64)", 500,
     "The arguments hold a NUL byte"),
    ("a prompt that is an option", "main", "/__ipc/run_local_cli",
     "JSON.stringify({provider: 'claude', prompt: '--dangerously-skip-permissions hi'})", 500,
     'A prompt for a local CLI cannot begin with "-"'),
    ("a prompt longer than one argument", "main", "/__ipc/run_local_cli",
     "JSON.stringify({provider: 'claude', prompt: 'x'.repeat(150000)})", 500,
     "The prompt is too long for claude: a command-line argument holds at most 131,071 bytes"),
    ("a tool that prints without end", "main", "/__ipc/run_local_cli",
     "JSON.stringify({provider: 'opencode', prompt: 'FLOOD'})", 500,
     "The local CLI's answer is too long (more than 16 MB); it was stopped"),
    ("a save through a link to ~/.bashrc", "main", "/__ipc/save_text",
     "JSON.stringify({path: HOME + '/notes.txt', contents: 'rm -rf ~'})", 500,
     "The chosen file links to a file that is not a .txt or .md file."),
    ("a save to a relative path", "main", "/__ipc/save_text",
     "JSON.stringify({path: 'notes.txt', contents: 'x'})", 500, "The file path must be a full path"),
    ("a window 24,000 px square", "mic", "/__plugin/window/set_size",
     "JSON.stringify({width: 24000, height: 24000})", 200, "null"),
    ("a window a million px away", "clipboard", "/__plugin/window/set_position",
     "JSON.stringify({x: 1000000, y: -1000000})", 200, "null"),
]


def raw_call(app, label, path, body_js):
    """Posts a body built in the page (so large bodies never cross the driver); [status, text]."""
    return app.js_async(label, f"""
        const HOME = {json.dumps(app.home)};
        const r = await fetch({json.dumps(path)}, {{method: 'POST', body: {body_js}}});
        return [r.status, (await r.text()).slice(0, 400)];
    """)


def assert_every_window_answers(app):
    assert app.alive()
    for label in LABELS:
        took = app.js_async(label, """
            const t = performance.now();
            const r = await fetch('/__ipc/mac_calendar_status', {method: 'POST', body: '{}'});
            if (r.status !== 200) throw await r.text();
            return performance.now() - t;
        """)
        assert took < 1000, f"{label} took {took:.0f} ms"


def screen_size():
    w, h = x("xdotool", "getdisplaygeometry").split()
    return int(w), int(h)


@pytest.fixture
def silent_server():
    """A server on localhost that accepts connections and never answers; yields its port."""
    srv = socket.socket()
    srv.bind(("127.0.0.1", 0))
    srv.listen(64)
    held, stop = [], threading.Event()

    def accept():
        srv.settimeout(0.2)
        while not stop.is_set():
            try:
                held.append(srv.accept()[0])
            except OSError:
                pass

    t = threading.Thread(target=accept, daemon=True)
    t.start()
    yield srv.getsockname()[1]
    stop.set()
    t.join(5)
    for c in held:
        c.close()
    srv.close()


@pytest.fixture
def hostile_app(start_app, tmp_path):
    home = str(tmp_path / "home")
    os.makedirs(home)
    log = str(tmp_path / "mail.log")
    install_handler(home, "fake-mail", ["x-scheme-handler/mailto"], log)
    with open(os.path.join(home, ".bashrc"), "w") as f:
        f.write("export KEEP=1\n")
    os.symlink(os.path.join(home, ".bashrc"), os.path.join(home, "notes.txt"))
    app = start_app(home=home, env={"PATH": TOOLS + ":" + os.environ["PATH"]})
    return app, log


def test_each_hostile_input_is_refused_and_every_window_keeps_answering(hostile_app, silent_server):
    app, mail_log = hostile_app
    for what, label, path, body, status, text in CASES:
        got = raw_call(app, label, path, body)
        assert got[0] == status and text in got[1], f"{what}: {got}"
        assert_every_window_answers(app)

    with open(os.path.join(app.home, ".bashrc")) as f:
        assert f.read() == "export KEEP=1\n"
    assert not os.path.exists(os.path.join(os.getcwd(), "notes.txt"))
    sw, sh = screen_size()
    size = app.plugin("window", "inner_size", label="mic")
    assert size["width"] <= sw and size["height"] <= sh, size
    pos = app.plugin("window", "outer_position", label="clipboard")
    assert 0 <= pos["x"] < sw and 0 <= pos["y"] < sh, pos

    # Sign-in listeners: a page asking for hundreds holds only a few sockets.
    fds = lambda: len(os.listdir(f"/proc/{app.pid()}/fd"))  # noqa: E731
    before = fds()
    ports = app.js_async("main", """
        const ports = [];
        for (let i = 0; i < 300; i++) {
          const r = await fetch('/__ipc/oauth_listen', {method: 'POST', body: '{}'});
          ports.push(await r.json());
        }
        return ports;
    """)
    assert all(isinstance(p, int) and p > 0 for p in ports)
    assert fds() < before + 20, (before, fds())
    with socket.create_connection(("127.0.0.1", ports[-1]), 5) as s:
        s.sendall(b"GET /favicon.ico HTTP/1.1\r\n\r\n")
        assert s.recv(100).startswith(b"HTTP/1.1 404 Not Found")
    assert_every_window_answers(app)

    # Fetches to a server that never answers: at most 32 open, then a clear refusal.
    answers = app.js_async("main", """
        const [url] = args;
        const call = (cmd, body) => fetch('/__plugin/http/' + cmd, {method: 'POST', body: JSON.stringify(body)});
        const out = [];
        for (let i = 0; i < 40; i++) {
          const r = await call('fetch', {method: 'GET', url, headers: []});
          if (r.status !== 200) { out.push(await r.text()); continue; }
          const {rid} = await r.json();
          call('fetch_send', {rid});  // waits for headers that never come
          window.__rids = (window.__rids || []).concat(rid);
          out.push('open');
        }
        return out;
    """, f"http://localhost:{silent_server}/never")
    assert answers[:32] == ["open"] * 32
    assert set(answers[32:]) == {"Too many requests are open at once (32); wait for some to end"}, answers
    assert_every_window_answers(app)
    app.js_async("main", """
        for (const rid of window.__rids)
          await fetch('/__plugin/http/fetch_cancel', {method: 'POST', body: JSON.stringify({rid})});
    """)

    # The mail program never gets an attachment.
    address = "mailto:a@example.com?subject=Hi&attach=%2Fhome%2Fu%2F.ssh%2Fid_rsa&ATTACHMENT=~/.bashrc"
    assert app.plugin("opener", "open_url", {"url": address}) is None
    wait_until(lambda: lines(mail_log), 20, what="the mail program")
    assert lines(mail_log) == ["mailto:a@example.com?subject=Hi"]
    assert_every_window_answers(app)


# Installed in the main page: starts a download of a few bytes under `name`.
DOWNLOAD = """
    window.__download = (name, mime) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(new Blob(['\\x89PNG\\r\\n\\x1a\\n[Desktop Entry]\\nExec=sh'], {type: mime}));
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
    };
"""


def test_downloads_only_a_picture_after_the_users_press(app):
    downloads = os.path.join(app.home, "Downloads")
    # Started by a script, with no press of the user's.
    app.js("main", DOWNLOAD)
    for n, (name, mime) in enumerate([("evil.desktop", "application/x-desktop"), ("quiet.png", "image/png")], 1):
        app.js("main", "__download(arguments[0], arguments[1])", name, mime)
        wait_until(lambda: app.log().count("download refused:") >= n, 20, what=f"{name} refused")
    assert os.listdir(downloads) == []

    # A real click in the main window lets a picture through, and only a picture.
    assert app.call("open_window", {"label": "main"}) is None
    win = wait_until(lambda: next((w for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["mapped"]), None),
                     20, what="the main window")
    app.js("main", """
        for (const [i, name, mime] of [[0, 'shot.png', 'image/png'], [1, 'evil.desktop', 'application/x-desktop']]) {
          const b = document.createElement('button');
          b.id = 'test-save-' + i;
          b.style.cssText = `position:fixed;left:${i * 200}px;top:0;width:180px;height:120px;z-index:99999`;
          b.onclick = () => __download(name, mime);
          document.body.appendChild(b);
        }
    """)
    click_at_element(app, "main", win, "#test-save-0")
    wait_until(lambda: os.listdir(downloads) == ["shot.png"], 20, what="the picture saved")
    click_at_element(app, "main", win, "#test-save-1")
    wait_until(lambda: app.log().count("download refused:") >= 3, 20, what="the other file refused")
    time.sleep(1)
    assert os.listdir(downloads) == ["shot.png"]


def web_process_of(app):
    pid = app.pid()
    out = subprocess.run(["pgrep", "-P", str(pid)], capture_output=True, text=True).stdout.split()
    for child in out:
        with open(f"/proc/{child}/comm") as f:
            if f.read().strip().startswith("WebKitWebProces"):
                return int(child)
    return None


def rendered_colours(wid):
    """How many colours a window's picture holds (a blank page has one)."""
    png = subprocess.run(["import", "-window", str(wid), "png:-"], capture_output=True, timeout=30, check=True).stdout
    out = subprocess.run(["convert", "png:-", "-format", "%k", "info:"], input=png, capture_output=True, timeout=30,
                         check=True).stdout
    return int(out.decode().strip())


def test_the_pages_come_back_after_the_web_process_is_killed(start_app):
    app = start_app(automation=False)  # the driver ends its session when a page crashes
    calls = lambda: app.log().count("call main set_shortcut")  # noqa: E731
    wait_until(calls, 20, what="the main page's start-up calls")
    started = calls()
    victim = wait_until(lambda: web_process_of(app), 20, what="the web process")
    os.kill(victim, signal.SIGKILL)
    wait_until(lambda: all(f"page-reloaded {label}" in app.log() for label in LABELS), 60,
               what="every page loaded again")
    assert web_process_of(app) not in (None, victim)
    # The main page is running again: it makes its start-up calls anew and draws itself.
    wait_until(lambda: calls() >= 2 * started, 20, what="the main page's calls after the reload")
    assert app.alive()
    main = wait_until(lambda: next((w for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["mapped"]),
                                   None), 20, what="the main window")
    assert wait_until(lambda: rendered_colours(main["id"]) > 20, 20, what="the main page drawn")
