"""Notifications through the session bus: a stand-in notification server receives them; without
one the page gets a clear answer at once."""
import os

import pytest

from conftest import name_owned
from lettrick import CallError, wait_until


def test_a_notification_reaches_the_server(app, notification_server):
    assert app.plugin("notification", "is_permission_granted") is True
    assert app.plugin("notification", "request_permission") == "granted"
    assert app.plugin("notification", "notify", {"title": "Standup", "body": "Starts in 5 minutes."}) is None
    got = wait_until(notification_server, what="the notification")
    assert got[0]["summary"] == "Standup"
    assert got[0]["body"] == "Starts in 5 minutes."
    assert got[0]["app"] == "Lettrick"
    # It names the desktop entry that `make install` ships.
    entry = got[0]["hints"]["desktop-entry"].strip("'")
    assert os.path.isfile(os.path.join(os.path.dirname(__file__), "..", "..", "data", entry + ".desktop")), entry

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
