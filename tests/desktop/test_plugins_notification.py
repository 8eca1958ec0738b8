"""Notifications through the session bus: a stand-in notification server receives them; without
one the page gets a clear answer at once."""
import json
import os
import subprocess
import sys

import pytest

from lettrick import CallError, wait_until

SERVER = os.path.join(os.path.dirname(__file__), "..", "fixtures", "notification_server.py")
NAME = "org.freedesktop.Notifications"


def name_owned():
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", NAME],
                         capture_output=True, text=True, timeout=10).stdout
    return "true" in out


@pytest.fixture
def notification_server(tmp_path):
    log = tmp_path / "notifications.jsonl"
    log.touch()
    proc = subprocess.Popen([sys.executable, SERVER, str(log)], stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "owned"

    def received():
        return [json.loads(line) for line in log.read_text().splitlines() if line.strip()]

    yield received
    proc.terminate()
    proc.wait(10)
    wait_until(lambda: not name_owned(), what="the server to leave the bus")


def test_a_notification_reaches_the_server(app, notification_server):
    assert app.plugin("notification", "is_permission_granted") is True
    assert app.plugin("notification", "request_permission") == "granted"
    assert app.plugin("notification", "notify", {"title": "Standup", "body": "Starts in 5 minutes."}) is None
    got = wait_until(notification_server, what="the notification")
    assert got[0]["summary"] == "Standup"
    assert got[0]["body"] == "Starts in 5 minutes."
    assert got[0]["app"] == "Lettrick"

    # The body is plain text: a server that reads markup gets it escaped.
    app.plugin("notification", "notify", {"title": "Q&A <team>", "body": "<b>Plan</b> & review"})
    got = wait_until(lambda: notification_server()[1:], what="the second notification")
    assert got[0]["body"] == "&lt;b&gt;Plan&lt;/b&gt; &amp; review"
    assert got[0]["summary"] == "Q&A <team>"


def test_without_a_server_the_page_gets_a_clear_answer(app):
    assert not name_owned()
    assert app.plugin("notification", "is_permission_granted") is False
    assert app.plugin("notification", "request_permission") == "denied"
    with pytest.raises(CallError) as e:
        app.plugin("notification", "notify", {"title": "Standup", "body": "Soon"})
    assert str(e.value) == "No notification server is running on this desktop"
