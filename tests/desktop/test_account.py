"""The account in the real program against the sign-in service's own local emulator: the guest
made at the first start and its ID token on service requests, Google sign-in through the browser
(a stand-in Google handing the emulator's unsigned ID tokens) linking the guest or switching to an
account already in use, sign-out surviving a restart, deletion; and the announcement read from a
loopback stand-in of the document store, notified and shown on the Home page."""
import base64
import json
import os
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse
import urllib.request

import pytest

from apps import install_handler
from lettrick import wait_until
from providers import BROWSER, HOSTS, providers, script_config  # noqa: F401 (fixture)

pytestmark = pytest.mark.skipif(not shutil.which("chromium"), reason="chromium is not installed")

UI = os.path.join(os.path.dirname(__file__), "..", "..", "ui")
FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
PROJECT = "demo-lettrick"
DAY_MS = 24 * 60 * 60 * 1000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=1).close()
        return True
    except OSError:
        return False


@pytest.fixture(scope="module")
def emulator(tmp_path_factory):
    """The Authentication emulator alone, on free ports, with its configuration in a temporary HOME."""
    folder = tmp_path_factory.mktemp("auth-emulator")
    port, hub, logging = free_port(), free_port(), free_port()
    with open(folder / "firebase.json", "w") as f:
        json.dump({"emulators": {"auth": {"host": "127.0.0.1", "port": port}, "hub": {"host": "127.0.0.1", "port": hub},
                                 "logging": {"host": "127.0.0.1", "port": logging}, "ui": {"enabled": False}}}, f)
    env = dict(os.environ, HOME=str(folder), XDG_CONFIG_HOME=str(folder / ".config"), CI="true")
    log = open(folder / "emulator.log", "wb")
    proc = subprocess.Popen([os.path.join(UI, "node_modules", ".bin", "firebase"), "emulators:start", "--only", "auth",
                             "--project", PROJECT, "--non-interactive"], cwd=folder, env=env, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)
    try:
        wait_until(lambda: port_open(port) or proc.poll() is not None, 120, interval=0.5, what="the auth emulator")
        assert proc.poll() is None, (folder / "emulator.log").read_text()

        class Emulator:
            base = f"http://localhost:{port}"

            @staticmethod
            def request(method, path, body=None):
                data = None if body is None else json.dumps(body).encode()
                req = urllib.request.Request(f"http://127.0.0.1:{port}{path}", data=data, method=method,
                                             headers={"Authorization": "Bearer owner", "Content-Type": "application/json"})
                with urllib.request.urlopen(req, timeout=20) as r:
                    return json.loads(r.read() or b"{}")

            @classmethod
            def users(cls):
                got = cls.request("GET", f"/identitytoolkit.googleapis.com/v1/projects/{PROJECT}/accounts:batchGet?maxResults=100")
                return {u["localId"]: u for u in got.get("users", [])}

            @classmethod
            def google_user(cls, id_token):
                """Signs in with a Google identity outside the program, as another device would."""
                body = {"postBody": "id_token=" + urllib.parse.quote(id_token) + "&providerId=google.com",
                        "requestUri": "http://localhost", "returnSecureToken": True}
                return cls.request("POST", "/identitytoolkit.googleapis.com/v1/accounts:signInWithIdp?key=test-key", body)["localId"]

        yield Emulator
    finally:
        proc.terminate()
        try:
            proc.wait(20)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        log.close()


@pytest.fixture
def clean_emulator(emulator):
    emulator.request("DELETE", f"/emulator/v1/projects/{PROJECT}/accounts")
    return emulator


@pytest.fixture
def document_store():
    proc = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "document_store.py")], stdout=subprocess.PIPE, text=True)
    port = int(proc.stdout.readline().split()[-1])

    class Store:
        base = f"http://localhost:{port}"

        @staticmethod
        def announcement(fields, status=200):
            body = json.dumps({"path": "config/announcement", "status": status, "body": {"fields": fields}}).encode()
            urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{port}/__admin/document", data=body), timeout=20)

        @staticmethod
        def log():
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/__admin/log", timeout=20) as r:
                return json.load(r)

    yield Store
    proc.terminate()
    proc.wait(10)


def jwt_uid(token):
    payload = token.split(".")[1]
    return json.loads(base64.urlsafe_b64decode(payload + "=" * (-len(payload) % 4)))["user_id"]


def stored_uid(app):
    """The user the sign-in SDK keeps in the page origin's IndexedDB, or None."""
    # Opening a database that does not exist yet would create it empty, ahead of the SDK, which
    # then deletes it to start again while the next look holds it open: look only once it exists.
    return app.js_async("main", """
        if (!(await indexedDB.databases()).some(d => d.name === 'firebaseLocalStorageDb')) return null;
        const db = await new Promise((ok, fail) => { const r = indexedDB.open('firebaseLocalStorageDb');
          r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
        if (!db.objectStoreNames.contains('firebaseLocalStorage')) return null;
        const rows = await new Promise((ok, fail) => { const r = db.transaction('firebaseLocalStorage').objectStore('firebaseLocalStorage').getAll();
          r.onsuccess = () => ok(r.result); r.onerror = () => fail(r.error); });
        db.close();
        const user = rows.find(r => String(r.fbase_key).startsWith('firebase:authUser:'));
        return user ? user.value.uid : null;""")


def go(app, page):
    app.js("main", "document.querySelector(`.sidebar [data-page=\"${arguments[0]}\"]`).click()", page)
    wait_until(lambda: app.js("main", "return document.querySelector('main.content').dataset.page") == page, 20,
               what=f"the {page} page")


def text(app):
    return app.js("main", "return document.querySelector('main.content').innerText")


def click(app, label):
    app.js("main", "[...document.querySelectorAll('main button')].find(b => b.textContent.trim() === arguments[0]).click()", label)


def wait_text(app, wanted, timeout=60):
    return wait_until(lambda: wanted in text(app), timeout, what=f"{wanted!r} on the page")


def account_title(app):
    return app.js("main", "const h = document.querySelector('.account-card h2'); return h && h.textContent")


@pytest.fixture
def signing_in(tmp_path, providers, ai_service, emulator, document_store):
    """Starts the program for a HOME (a new one by default) with sign-in pointed at the emulator."""
    script_config(ai_service, {"google": {"clientId": "g-test", "clientSecret": "g-secret"}})
    home = str(tmp_path / "home")
    os.makedirs(home)
    rules = f"MAP accounts.google.com 127.0.0.1:{providers.https}"
    browser_log = str(tmp_path / "browser.log")
    install_handler(home, "headless-browser", ["x-scheme-handler/https", "x-scheme-handler/http"], browser_log,
                    BROWSER.format(profile=tmp_path / "profile", rules=rules, log=browser_log))
    env = {
        "LETTRICK_SERVICE_BASE": ai_service,
        "LETTRICK_TEST_CONNECT_TO": ",".join(f"{h}:443:localhost:{providers.https}" for h in HOSTS),
        "LETTRICK_TEST_CA_FILE": providers.ca_file,
        "LETTRICK_TEST_FIREBASE": json.dumps({"apiKey": "test-key", "projectId": PROJECT, "authEmulator": emulator.base,
                                              "firestore": document_store.base}),
    }
    return lambda start_app, home_dir=home: start_app(home=home_dir, env=env)


def service_log(ai_service):
    port = ai_service.rsplit(":", 1)[1]
    with urllib.request.urlopen(f"http://127.0.0.1:{port}/__admin/log", timeout=20) as r:
        return json.load(r)


@pytest.mark.slow
def test_guest_linking_switching_sign_out_and_deletion(start_app, signing_in, clean_emulator, providers, ai_service):
    emulator = clean_emulator
    taken = emulator.google_user(json.dumps({"sub": "g-taken", "email": "taken@example.com", "email_verified": True}))

    # First start: a guest, kept in IndexedDB on our scheme; service requests carry its ID token.
    app = signing_in(start_app)
    guest = wait_until(lambda: stored_uid(app), 60, what="the guest sign-in")
    assert not emulator.users()[guest].get("providerUserInfo")
    go(app, "chat")
    wait_until(lambda: app.js("main", "return !!document.querySelector('textarea')"), 30, what="the chat page's box")
    app.js("main", """const t = document.querySelector('textarea');
        Object.getOwnPropertyDescriptor(HTMLTextAreaElement.prototype, 'value').set.call(t, 'hello');
        t.dispatchEvent(new Event('input', {bubbles: true}));""")
    app.js("main", "document.querySelector('button[aria-label=\"Send\"]').click()")
    chat = wait_until(lambda: [e for e in service_log(ai_service) if e["path"] == "/v1/ai/chat"], 30, what="the chat request")
    auth = chat[0]["headers"]["authorization"]
    assert auth.startswith("Bearer ") and jwt_uid(auth[len("Bearer "):]) == guest

    # A restart keeps the same guest.
    app.stop()
    app = signing_in(start_app)
    go(app, "account")
    wait_until(lambda: account_title(app) == "Guest", 60, what="the guest on the account page")
    assert stored_uid(app) == guest and len(emulator.users()) == 2

    # A new Google identity is linked to the guest: same uid.
    providers.admin("script", {"id_token": json.dumps({"sub": "g-new", "email": "new@example.com", "email_verified": True})})
    click(app, "Continue with Google")
    wait_until(lambda: account_title(app) == "new@example.com", 90, what="the linked account")
    assert stored_uid(app) == guest
    assert [p["providerId"] for p in emulator.users()[guest]["providerUserInfo"]] == ["google.com"]
    assert "Signed in with Google" in text(app)

    # Sign out, restart: nobody is signed in and no guest is made.
    click(app, "Sign out")
    wait_until(lambda: account_title(app) == "Not signed in", 30, what="the sign-out")
    time.sleep(2)  # the web view writes local storage to disk within a second
    app.stop()
    app = signing_in(start_app)
    go(app, "account")
    wait_text(app, "Continue as guest")
    time.sleep(3)
    assert account_title(app) == "Not signed in" and stored_uid(app) is None
    assert set(emulator.users()) == {guest, taken}

    # A second guest signs in with an identity that another account has: it switches to that
    # account and the abandoned guest is deleted.
    click(app, "Continue as guest")
    wait_until(lambda: account_title(app) == "Guest", 30, what="the new guest")
    second = stored_uid(app)
    assert second not in (guest, taken) and second in emulator.users()
    providers.admin("script", {"id_token": json.dumps({"sub": "g-taken", "email": "taken@example.com", "email_verified": True})})
    click(app, "Continue with Google")
    wait_until(lambda: account_title(app) == "taken@example.com", 90, what="the account in use")
    assert stored_uid(app) == taken
    wait_until(lambda: second not in emulator.users(), 20, what="the abandoned guest to be deleted")

    # Deleting a Google account confirms with Google again, removes it on the service, then on the
    # sign-in service, and leaves the user signed out.
    click(app, "Delete…")
    wait_text(app, "You will be asked to sign in once more to confirm.")
    click(app, "Delete my account")
    wait_until(lambda: account_title(app) == "Not signed in", 90, what="the deletion")
    deletion = [e for e in service_log(ai_service) if e["method"] == "DELETE" and e["path"] == "/v1/me"]
    assert len(deletion) == 1 and deletion[0]["json"] == {"confirm": "delete"}
    assert jwt_uid(deletion[0]["headers"]["authorization"][len("Bearer "):]) == taken
    assert set(emulator.users()) == {guest}
    assert app.stored_text("lettrick-signed-out") == "1"


def announcement_fields(title, updated_at, body="", url=None):
    fields = {"active": {"booleanValue": True}, "title": {"stringValue": title}, "body": {"stringValue": body},
              "updatedAt": {"integerValue": str(updated_at)}}
    if url is not None:
        fields["url"] = {"stringValue": url}
    return fields


def banner(app):
    return app.js("main", """const b = document.querySelector('section.announcement');
        return b && {text: b.querySelector('.announcement-text').innerText.trim(),
                     buttons: [...b.querySelectorAll('button')].map(x => x.textContent || x.getAttribute('aria-label')),
                     markup: b.querySelectorAll('.announcement-text b, .announcement-text img, .announcement-text a').length}""")


def test_announcements_notified_shown_and_dismissed(start_app, signing_in, notification_server, document_store, tmp_path):
    now = int(time.time() * 1000)
    document_store.announcement(announcement_fields("New <b>voices</b>", now - 3 * DAY_MS, body="Try <img src=x> them.",
                                                    url="javascript:alert(1)"))
    app = signing_in(start_app)
    got = wait_until(notification_server, 60, what="the announcement's notification")
    assert [(n["summary"], n["body"]) for n in got] == [("New <b>voices</b>", "Try &lt;img src=x&gt; them.")]
    go(app, "home")
    shown = wait_until(lambda: banner(app), 30, what="the banner")
    assert shown == {"text": "New <b>voices</b>\nTry <img src=x> them.", "buttons": ["Dismiss announcement"], "markup": 0}

    app.js("main", "document.querySelector('button[aria-label=\"Dismiss announcement\"]').click()")
    wait_until(lambda: banner(app) is None, 10, what="the banner to go")

    # A fresh install: an announcement twenty days old is shown (with its web link) but not notified.
    app.stop()
    document_store.announcement(announcement_fields("Old news", now - 20 * DAY_MS, url="https://lettrick.test/news"))
    fresh = str(tmp_path / "fresh")
    os.makedirs(fresh)
    app = signing_in(start_app, fresh)
    go(app, "home")
    try:
        shown = wait_until(lambda: banner(app), 60, what="the old announcement")
    except AssertionError:
        print("stored:", app.js("main", "return JSON.stringify([{...localStorage}, window.__LETTRICK_STORES__])"), "reads:", document_store.log())
        raise
    assert shown["text"] == "Old news\nLearn more" and shown["buttons"] == ["Learn more", "Dismiss announcement"]
    wait_until(lambda: app.stored_text("lettrick-announcement-notified") == str(now - 20 * DAY_MS),
               20, what="the announcement to be considered")
    time.sleep(1)
    assert len(notification_server()) == 1
