"""HTTP fetch through the shell's plug-in, from a real page, against a loopback server."""
import base64
import json
import os
import stat
import subprocess
import sys

import pytest

from lettrick import CallError, Lettrick, wait_until

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")

# The plug-in protocol as the page's fetch wrapper speaks it: fetch, send, then read the body
# until an empty answer.
CALL = """
const call = async (cmd, a) => {
  const r = await fetch('/__plugin/http/' + cmd, {method: 'POST', body: JSON.stringify(a)});
  if (r.status !== 200) throw await r.text();
  const type = r.headers.get('content-type') || '';
  if (type.startsWith('application/octet-stream')) return new Uint8Array(await r.arrayBuffer());
  return await r.json();
};
const readAll = async (rid) => {
  const parts = [];
  for (;;) {
    const chunk = await call('fetch_read_body', {rid});
    if (chunk.length === 0) break;
    parts.push(...chunk);
  }
  return parts;
};
"""

FETCH = CALL + """
const [req] = args;
const {rid} = await call('fetch', req);
const head = await call('fetch_send', {rid});
const body = await readAll(rid);
return {head, body: btoa(String.fromCharCode(...body))};
"""


@pytest.fixture
def server(tmp_path):
    log = tmp_path / "server.jsonl"
    log.touch()
    proc = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "http_stand_in.py"), "--log", str(log)],
                            stdout=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline().split()[-1])

    class Server:
        base = f"http://localhost:{port}"

        @staticmethod
        def entries():
            return [json.loads(line) for line in log.read_text().splitlines() if line.strip()]

    yield Server
    proc.terminate()
    proc.wait(10)


def fetch(app, **req):
    req.setdefault("method", "GET")
    req.setdefault("headers", [])
    req.setdefault("body", None)
    out = app.js_async("main", FETCH, req)
    out["body"] = base64.b64decode(out["body"])
    return out


def header(pairs, name):
    return [v for k, v in pairs if k.lower() == name.lower()]


def test_methods_headers_and_bodies_reach_the_server_and_come_back(app, server):
    payload = bytes(range(256)) * 4
    for method in ("POST", "PUT", "PATCH", "DELETE"):
        out = fetch(app, method=method, url=server.base + "/echo?x=1",
                    headers=[["X-Test", "one"], ["Content-Type", "application/octet-stream"]],
                    body=base64.b64encode(payload).decode())
        assert out["head"]["status"] == 200
        assert out["head"]["statusText"] == "OK"
        assert out["head"]["url"] == server.base + "/echo?x=1"
        assert header(out["head"]["headers"], "x-echo") == ["yes"]
        echo = json.loads(out["body"])
        assert echo["method"] == method
        assert header(echo["headers"], "X-Test") == ["one"]
        assert base64.b64decode(echo["body"]) == payload, method

    # A GET sends no body and no form content type of libcurl's own.
    echo = json.loads(fetch(app, url=server.base + "/echo")["body"])
    assert echo["method"] == "GET"
    assert header(echo["headers"], "content-type") == []
    assert header(echo["headers"], "user-agent") == ["Lettrick/0.1.0"]

    head = fetch(app, method="HEAD", url=server.base + "/echo")
    assert head["head"]["status"] == 200 and head["body"] == b""

    missing = fetch(app, url=server.base + "/status/404")
    assert (missing["head"]["status"], missing["head"]["statusText"], missing["body"]) == (404, "Not Found",
                                                                                        b"status body")


def test_redirects_are_followed_unless_told_not_to(app, server):
    out = fetch(app, url=server.base + "/redirect?to=/echo&code=302")
    assert out["head"]["status"] == 200
    assert out["head"]["url"] == server.base + "/echo"

    # 303 after a POST continues as a GET.
    out = fetch(app, method="POST", url=server.base + "/redirect?to=/echo&code=303", body="aGk=")
    assert json.loads(out["body"])["method"] == "GET"

    manual = fetch(app, url=server.base + "/redirect?to=/echo", maxRedirections=0)
    assert manual["head"]["status"] == 302
    assert header(manual["head"]["headers"], "location") == ["/echo"]

    with pytest.raises(CallError) as e:
        fetch(app, url=server.base + "/loop", maxRedirections=3)
    assert "Too many redirects" in str(e.value)


def test_only_http_and_https_are_fetched(app):
    for url in ("file:///etc/passwd", "ftp://localhost/x", "data:text/plain,hi"):
        with pytest.raises(CallError) as e:
            fetch(app, url=url)
        assert "Only http and https addresses can be fetched" in str(e.value)
    with pytest.raises(CallError) as e:
        fetch(app, url="http://localhost:1/", headers=[["X-A", "1\r\nX-Injected: yes"]])
    assert "line break" in str(e.value)


def test_a_stalled_server_times_out(app, server):
    with pytest.raises(CallError) as e:
        fetch(app, url=server.base + "/stall", timeoutMs=1000)
    assert "timed out" in str(e.value)
    # The program hung up on the server.
    wait_until(lambda: any(x.get("event") == "closed" for x in server.entries()), what="the connection to close")


def test_cancelling_a_request_and_a_streamed_body(app, server):
    # Cancelled while waiting for the headers: the pending send is rejected.
    text = app.js_async("main", CALL + """
        const [url] = args;
        const {rid} = await call('fetch', {method: 'GET', url, headers: [], body: null});
        const sending = call('fetch_send', {rid}).then(() => 'answered', e => e);
        await new Promise(r => setTimeout(r, 300));
        await call('fetch_cancel', {rid});
        return await sending;
    """, server.base + "/stall")
    assert "cancelled" in text

    # Cancelled while the body streams: the body ends for the page and the connection closes.
    out = app.js_async("main", CALL + """
        const [url] = args;
        const {rid} = await call('fetch', {method: 'GET', url, headers: [], body: null});
        const head = await call('fetch_send', {rid});
        const first = await call('fetch_read_body', {rid});
        await call('fetch_cancel_body', {rid});
        const after = await call('fetch_read_body', {rid}).then(() => 'more', e => e);
        return {status: head.status, first: new TextDecoder().decode(first), after};
    """, server.base + "/stream")
    assert out["status"] == 200
    assert out["first"].startswith("tick")
    assert "No open request" in out["after"]
    wait_until(lambda: sum(1 for x in server.entries() if x.get("event") == "closed") >= 2,
               what="both connections to close")


def test_cookies_are_kept_in_a_private_jar_across_restarts(start_app, server):
    app = start_app()
    home = app.home
    out = fetch(app, url=server.base + "/set-cookie?token=abc123")
    assert out["head"]["status"] == 200
    echo = json.loads(fetch(app, url=server.base + "/echo")["body"])
    assert "token=abc123" in header(echo["headers"], "cookie")[0]
    app.stop()

    jar = os.path.join(home, ".local", "share", "com.lettrick.desktop", ".cookies")
    assert stat.S_IMODE(os.stat(jar).st_mode) == 0o600
    assert "token" in open(jar).read()

    again = start_app(home=home)
    echo = json.loads(fetch(again, url=server.base + "/echo")["body"])
    cookies = header(echo["headers"], "cookie")
    assert cookies and "token=abc123" in cookies[0]
    # A session cookie ends with the program.
    assert "session=1" not in cookies[0]


def test_requests_without_credentials_leave_the_cookie_jar_out(app, server):
    fetch(app, url=server.base + "/set-cookie?kept=1")
    # Sent without credentials: the jar's cookie is not sent, and a cookie set in reply is dropped.
    echo = json.loads(fetch(app, url=server.base + "/echo", credentials="omit")["body"])
    assert header(echo["headers"], "cookie") == []
    fetch(app, url=server.base + "/set-cookie?dropped=1", credentials="omit")
    echo = json.loads(fetch(app, url=server.base + "/echo")["body"])
    cookies = header(echo["headers"], "cookie")
    assert cookies and "kept=1" in cookies[0] and "dropped" not in cookies[0]
    with pytest.raises(CallError) as e:
        fetch(app, url=server.base + "/echo", credentials="always")
    assert "credentials must be" in str(e.value)
