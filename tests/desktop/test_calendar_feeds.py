"""Calendar links in the real program: a desktop without a keyring, a keyring that comes and goes,
and feeds built to hold the reader, each read while every window keeps answering and the shared
web process stays within bounds."""
import json
import os
import shutil
import signal
import subprocess
import threading
import time
from datetime import datetime, timedelta, timezone
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

import pytest

from lettrick import wait_until
from test_hostile_input import assert_every_window_answers, web_process_of

BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir={dir}</listen>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


def stamp(dt):
    return dt.strftime("%Y%m%dT%H%M%SZ")


def feed(*parts):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + "".join(parts) + "END:VCALENDAR\r\n").encode()


def event(uid, *lines):
    return "BEGIN:VEVENT\r\nUID:%s\r\nSUMMARY:%s\r\n%sEND:VEVENT\r\n" % (uid, uid, "".join(l + "\r\n" for l in lines))


SOON = datetime.now(timezone.utc).replace(microsecond=0) + timedelta(hours=2)


class Feeds:
    """A plain-HTTP server on localhost in this process: path -> bytes, or a callable streaming them."""

    def __init__(self):
        self.routes = {}
        routes = self.routes

        class Handler(BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def log_message(self, *args):
                pass

            def do_GET(self):
                body = routes.get(self.path)
                if body is None:
                    self.send_response(404)
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                self.send_response(200)
                self.send_header("Content-Type", "text/calendar")
                if callable(body):
                    self.send_header("Connection", "close")
                    self.end_headers()
                    try:
                        for chunk in body():
                            self.wfile.write(chunk)
                    except (BrokenPipeError, ConnectionResetError):
                        pass
                    return
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.base = f"http://localhost:{self.server.server_address[1]}"
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def feeds():
    f = Feeds()
    yield f
    f.close()


def stored(app, key):
    return app.stored(key)


def page_text(app):
    return app.js("main", "return document.body.innerText")


def open_calendar_page(app):
    app.js("main", "document.querySelector('[data-page=\"calendar\"]').click()")
    wait_until(lambda: app.js("main", "const h = document.querySelector('h1'); return h && h.textContent") == "Calendar",
               30, what="the calendar page")


def add_link(app, url, name):
    """Types the link and its name into the page's form and presses Connect."""
    app.js("main", """
        const [url, name] = arguments;
        const button = (t) => [...document.querySelectorAll('button')].find(b => b.textContent.trim() === t);
        if (!document.querySelector('.calendar-form')) button('Add a link').click();
        const set = (el, v) => {
          Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(el, v);
          el.dispatchEvent(new Event('input', {bubbles: true}));
        };
        set(document.querySelector('[aria-label="Calendar link"]'), url);
        set(document.querySelector('[aria-label="Calendar name"]'), name);
    """, url, name)
    wait_until(lambda: app.js("main", "return [...document.querySelectorAll('.calendar-form button')]"
                                      ".some(b => b.textContent.trim() === 'Connect' && !b.disabled)"), 10, what="Connect")
    app.js("main", "[...document.querySelectorAll('.calendar-form button')].find(b => b.textContent.trim() === 'Connect').click()")


def connect_finished(app):
    return app.js("main", "return ![...document.querySelectorAll('button')].some(b => b.textContent.trim() === 'Checking…')")


def error_line(app):
    return app.js("main", "const e = document.querySelector('.write-error'); return e ? e.textContent : ''")


def refresh(app):
    app.js("main", "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === 'Refresh now').click()")


def connection(app, name):
    return next((c for c in stored(app, "lettrick-calendars") or [] if c["name"] == name), None)


def titles(app, calendar_id):
    return [e["title"] for e in stored(app, "lettrick-events") or [] if e["calendarId"] == calendar_id]


@pytest.fixture
def private_bus(tmp_path):
    """A session bus of our own with no services to start on demand: a desktop without a keyring."""
    config = tmp_path / "bus.conf"
    config.write_text(BUS_CONFIG.format(dir=tmp_path))
    r, w = os.pipe()
    proc = subprocess.Popen(["dbus-daemon", f"--config-file={config}", "--nofork", "--nopidfile", f"--print-address={w}"],
                            pass_fds=(w,))
    os.close(w)
    with os.fdopen(r) as f:
        address = f.readline().strip()
    yield address
    proc.terminate()
    proc.wait(10)


class Keyring:
    """gnome-keyring's Secret Service on the private bus, started and stopped by pid."""

    def __init__(self, bus, home):
        self.env = dict(os.environ, DBUS_SESSION_BUS_ADDRESS=bus, HOME=home,
                        XDG_DATA_HOME=os.path.join(home, ".local", "share"))
        self.env.pop("DISPLAY", None)
        self.proc = None

    def start(self):
        self.proc = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                     env=self.env)
        self.proc.stdin.write(b"lettrick-test")
        self.proc.stdin.close()
        wait_until(lambda: "true" in subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus",
             "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"],
            capture_output=True, text=True, env=self.env, timeout=20).stdout, 20, what="the keyring")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(20)

    def lookup(self, key):
        out = subprocess.run(["secret-tool", "lookup", "service", "com.lettrick.desktop", "account", key],
                             capture_output=True, text=True, env=self.env, timeout=20)
        return out.stdout if out.returncode == 0 else None


@pytest.mark.skipif(not shutil.which("gnome-keyring-daemon"), reason="gnome-keyring is not installed")
def test_a_link_on_a_desktop_without_a_keyring_then_with_one_that_comes_and_goes(start_app, private_bus, feeds, tmp_path):
    feeds.routes["/home.ics"] = feed(event("home-1", f"DTSTART:{stamp(SOON)}", "DURATION:PT30M"))
    home = str(tmp_path / "home")
    os.makedirs(home)
    app = start_app(home=home, env={"DBUS_SESSION_BUS_ADDRESS": private_bus})
    open_calendar_page(app)

    # No Secret Service at all: the link is added, its address kept on its record.
    add_link(app, feeds.base + "/home.ics", "Home")
    wait_until(lambda: connect_finished(app), 60, what="the first read")
    assert error_line(app) == ""
    c = wait_until(lambda: connection(app, "Home"), 20, what="the connection")
    assert c["url"] == feeds.base + "/home.ics" and titles(app, c["id"]) == ["home-1"]
    wait_until(lambda: "1 meetings in the next two weeks" in page_text(app), 20, what="the count")
    refresh(app)
    wait_until(lambda: connection(app, "Home").get("lastSynced", 0) > c["lastSynced"], 60, what="a refresh without a keyring")
    assert "error" not in connection(app, "Home")

    # A keyring starts: the next synchronisation moves the address into it.
    keyring = Keyring(private_bus, home)
    keyring.start()
    try:
        refresh(app)
        wait_until(lambda: "url" not in connection(app, "Home"), 60, what="the address moved into the keyring")
        assert keyring.lookup(f"calendar-{c['id']}") == feeds.base + "/home.ics"
        assert "home.ics" not in json.dumps(stored(app, "lettrick-calendars"))
        moved = connection(app, "Home")

        # The keyring goes away: its own sentence, the events stay; it comes back: the next sync recovers.
        keyring.stop()
        refresh(app)
        failed = wait_until(lambda: connection(app, "Home").get("error"), 60, what="the refresh without the keyring")
        assert failed.startswith("Couldn't access platform secure storage") and failed != "No link"
        wait_until(lambda: f"Could not refresh: {failed}" in page_text(app), 20, what="the sentence on the page")
        assert titles(app, c["id"]) == ["home-1"]
        keyring.start()
        refresh(app)
        wait_until(lambda: "error" not in connection(app, "Home")
                   and connection(app, "Home").get("lastSynced", 0) > moved["lastSynced"], 60, what="the recovery")
        assert titles(app, c["id"]) == ["home-1"]
    finally:
        keyring.stop()


def private_kb(pid):
    """Private memory (USS) of a process in KiB."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:", "Private_Hugetlb:")):
                total += int(line.split()[1])
    return total


def hostile_feeds():
    day = datetime.now(timezone.utc).replace(hour=9, minute=0, second=0, microsecond=0)
    zone = ("BEGIN:VTIMEZONE\r\nTZID:Bad\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\nTZOFFSETFROM:+0100\r\n"
            "TZOFFSETTO:+0100\r\nRRULE:FREQ=SECONDLY\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n")
    soon = stamp(SOON)

    def huge():
        chunk = event("big", f"DTSTART:{soon}", "DESCRIPTION:" + "x" * 1000).encode() * 1000
        yield b"BEGIN:VCALENDAR\r\n"
        for _ in range(110):
            yield chunk

    def not_utf8():
        return feed(event("latin", f"DTSTART:{soon}")).replace(b"SUMMARY:latin", "SUMMARY:Caf\xe9 M\xfcnchen".encode("latin-1"))

    # (name, path, body, what the page must end with: an error sentence or a number of stored events)
    return [
        ("a zone repeating every second", "/zone.ics", feed(zone, event("z", f"DTSTART;TZID=Bad:{soon[:-1]}")), 1),
        ("an event every second", "/secondly.ics", feed(event("s", "DTSTART:20200101T000000Z", "RRULE:FREQ=SECONDLY")), 500),
        ("31 February", "/feb31.ics", feed(event("f", "DTSTART:20200101T100000Z", "RRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=31"),
                                          event("ok", f"DTSTART:{soon}")), 1),
        ("a fifth Monday of February on the 1st", "/feb5mo.ics",
         feed(event("m", "DTSTART:20200101T100000Z", "RRULE:FREQ=MONTHLY;BYMONTH=2;BYDAY=5MO;BYMONTHDAY=1"), event("ok", f"DTSTART:{soon}")), 1),
        ("COUNT=10^9", "/count.ics", feed(event("c", "DTSTART:19900101T000000Z", "RRULE:FREQ=SECONDLY;COUNT=1000000000;BYSECOND=1,2"),
                                          event("ok", f"DTSTART:{soon}")), 1),
        ("200,000 events, all in the past", "/many.ics", feed(*[event(f"e{i}", "DTSTART:20200101T100000Z") for i in range(200_000)]), 0),
        ("a million events", "/million.ics", feed(*[event(f"e{i}", "DTSTART:20200101T100000Z") for i in range(1_000_000)]),
         "This calendar is too large to read (more than 20 MB)."),
        ("10,000 events in the window", "/crowded.ics",
         feed(*[event(f"d{i}", f"DTSTART:{stamp(day + timedelta(days=1, minutes=i))}", "DURATION:PT30M") for i in range(10_000)]), 500),
        ("a 100 MB feed", "/huge.ics", huge, "This calendar is too large to read (more than 20 MB)."),
        ("nesting 100,000 deep", "/deep.ics", feed(event("deep", f"DTSTART:{soon}", *["BEGIN:X"] * 100_000, *["END:X"] * 100_000),
                                                   event("ok", f"DTSTART:{soon}")), 1),
        ("text that is not UTF-8", "/latin.ics", not_utf8(), 1),
    ]


def test_hostile_feeds_end_in_bounds_with_every_window_answering(start_app, feeds):
    app = start_app()
    open_calendar_page(app)
    web = wait_until(lambda: web_process_of(app), 20, what="the web process")
    baseline = private_kb(web)
    peak = [baseline]
    stop = threading.Event()

    def sample():
        while not stop.is_set():
            try:
                peak[0] = max(peak[0], private_kb(web))
            except OSError:
                return
            time.sleep(0.05)

    sampler = threading.Thread(target=sample, daemon=True)
    sampler.start()
    try:
        for name, path, body, outcome in hostile_feeds():
            feeds.routes[path] = body
            started = time.monotonic()
            add_link(app, feeds.base + path, name)

            def ended():
                # while the feed is read the other windows answer
                assert_every_window_answers(app)
                assert time.monotonic() - started < 90, f"{name}: still reading"
                if not connect_finished(app):
                    return False
                return connection(app, name) is not None if isinstance(outcome, int) else outcome in error_line(app)

            wait_until(ended, 100, interval=0.2, what=name)
            took = time.monotonic() - started
            c = connection(app, name)
            if isinstance(outcome, int):
                assert error_line(app) == "", f"{name}: {error_line(app)}"
                assert len(titles(app, c["id"])) == outcome, name
            else:
                assert c is None, name
            assert_every_window_answers(app)
            print(f"{name}: {took:.1f} s, web process peak +{(peak[0] - baseline) // 1024} MB")
    finally:
        stop.set()
        sampler.join(5)
    assert peak[0] - baseline < 700 * 1024, f"the web process grew by {(peak[0] - baseline) // 1024} MB"
    latin = next(e for e in stored(app, "lettrick-events") if e["title"].startswith("Caf"))
    assert latin["title"] == "Caf\ufffd M\ufffdnchen"
