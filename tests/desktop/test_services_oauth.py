"""The sign-in loopback server of the real program, opened by headless Chromium."""
import os
import shutil
import signal
import socket
import subprocess

import pytest

from lettrick import wait_until

pytestmark = pytest.mark.skipif(not shutil.which("chromium"), reason="chromium is not installed")


def browse(url, profile, limit=60):
    """The page's DOM as headless Chromium shows it. Chromium gives up loading after 20 s, and a
    browser still running after `limit` seconds is stopped (its whole process group, which it
    leads) so a hang fails the test instead of stalling it."""
    proc = subprocess.Popen(["chromium", "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
                             "--password-store=basic", "--timeout=20000", f"--user-data-dir={profile}",
                             "--dump-dom", url],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.communicate()
        raise AssertionError(f"chromium did not load {url} within {limit} s")
    return out


def raw_get(port, target):
    with socket.create_connection(("127.0.0.1", port), 10) as s:
        s.sendall(f"GET {target} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
        got = b""
        while chunk := s.recv(4096):
            got += chunk
        return got


def refused(port):
    try:
        socket.create_connection(("127.0.0.1", port), 2).close()
        return False
    except ConnectionRefusedError:
        return True


def test_browser_redirect_shows_the_page_and_reaches_every_window(app, tmp_path):
    for label in ("main", "assistant"):
        app.record_events(label, "oauth-redirect")
    port = app.call("oauth_listen")
    assert isinstance(port, int) and port > 0

    assert raw_get(port, "/favicon.ico") == b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"
    dom = browse(f"http://127.0.0.1:{port}/?code=4%2F0Ab&state=s1", tmp_path / "profile")
    assert "<h2>You’re signed in</h2>" in dom
    assert "You can close this tab and go back to Lettrick." in dom
    for label in ("main", "assistant"):
        events = app.wait_event(label, "oauth-redirect")
        assert [e["payload"] for e in events] == ["code=4%2F0Ab&state=s1"]
    assert wait_until(lambda: refused(port), what="the listener to close")


def test_cancelled_sign_in_and_independent_servers(app, tmp_path):
    app.record_events("main", "oauth-redirect")
    first = app.call("oauth_listen")
    second = app.call("oauth_listen")
    assert first != second
    dom = browse(f"http://127.0.0.1:{first}/?error=access_denied&state=s", tmp_path / "profile")
    assert "<h2>Sign-in was cancelled</h2>" in dom
    events = app.wait_event("main", "oauth-redirect")
    assert [e["payload"] for e in events] == ["error=access_denied&state=s"]
    # The second server still listens and answers on its own.
    response = raw_get(second, "/?code=abc&state=t")
    assert response.startswith(b"HTTP/1.1 200 OK\r\n") and b"Content-Length: 329\r\n" in response
    wait_until(lambda: len(app.events("main", "oauth-redirect")) == 2, what="the second event")
