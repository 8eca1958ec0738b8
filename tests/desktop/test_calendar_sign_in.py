"""Connecting calendars in the real program: the browser sign-in with PKCE, driven by headless
Chromium as the user's browser, against a loopback stand-in for the providers that the program
reaches through its test-only address map."""
import json
import os
import shutil
import subprocess
import time

import pytest

from apps import install_handler
from lettrick import READ_STORE_JS, wait_until
from providers import BROWSER, HOSTS, providers, script_config  # noqa: F401 (fixture)

pytestmark = pytest.mark.skipif(not shutil.which("chromium"), reason="chromium is not installed")

SIGNED_OUT = "Signed out. Connect this account again."


def keyring(key):
    out = subprocess.run(["secret-tool", "lookup", "service", "com.lettrick.desktop", "account", key],
                         capture_output=True, text=True, timeout=20)
    return out.stdout if out.returncode == 0 else None


def stored(app, key):
    return app.stored(key)


def open_calendar_page(app):
    app.js("main", "document.querySelector('[data-page=\"calendar\"]').click()")
    wait_until(lambda: app.js("main", "const h = document.querySelector('h1'); return h && h.textContent") == "Calendar",
               30, what="the calendar page")


def click(app, text):
    app.js("main", "[...document.querySelectorAll('button')].find(b => b.textContent.trim() === arguments[0]).click()", text)


def connection(app, kind):
    return next((c for c in stored(app, "lettrick-calendars") or [] if c.get("kind") == kind), None)


def titles(app, calendar_id):
    return [e["title"] for e in stored(app, "lettrick-events") or [] if e["calendarId"] == calendar_id]


@pytest.mark.slow
def test_sign_in_tokens_and_synchronisation(start_app, providers, ai_service, tmp_path):
    script_config(ai_service, {"google": {"clientId": "g-test", "clientSecret": "g-test-secret"},
                               "microsoft": {"clientId": "m-test"}})
    home = str(tmp_path / "home")
    os.makedirs(home)
    rules = ",".join(f"MAP {h} 127.0.0.1:{providers.https}" for h in ("accounts.google.com", "login.microsoftonline.com"))
    browser_log = str(tmp_path / "browser.log")
    install_handler(home, "headless-browser", ["x-scheme-handler/https", "x-scheme-handler/http"], browser_log,
                    BROWSER.format(profile=tmp_path / "profile", rules=rules, log=browser_log))
    app = start_app(home=home, env={
        "LETTRICK_SERVICE_BASE": ai_service,
        "LETTRICK_TEST_CONNECT_TO": ",".join(f"{h}:443:localhost:{providers.https}" for h in HOSTS),
        "LETTRICK_TEST_CA_FILE": providers.ca_file,
        # The test build's shorter read limit (the program's is 30 s): the stalled link ends sooner.
        "LETTRICK_TEST_CALENDAR_READ_MS": "8000",
    })
    wait_until(lambda: "g-test" in json.dumps(stored(app, "lettrick-remote-config")), 30, what="the remote configuration")
    open_calendar_page(app)

    # Google: the whole sign-in in the browser, the code exchanged with its verifier, the first read.
    click(app, "Sign in with Google")
    google = wait_until(lambda: connection(app, "google"), 90, what="the Google connection")
    assert providers.admin("state")["errors"] == []
    assert google["account"] == "ana@example.com" and google["name"] == "Google Calendar"
    assert titles(app, google["id"]) == ["Google meeting"]
    assert "You’re signed in" in open(browser_log).read()
    refresh = keyring(f"calendar-{google['id']}")
    assert refresh and refresh.startswith("rt-") and providers.admin("state")["refresh"][refresh] == "google"
    exchange = next(e for e in providers.admin("state")["log"] if e.get("form", {}).get("grant_type") == "authorization_code")
    assert exchange["form"]["client_secret"] == "g-test-secret" and len(exchange["form"]["code_verifier"]) == 64
    web_storage = app.js("main", "return JSON.stringify([{...localStorage}, {...sessionStorage}, window.__LETTRICK_STORES__])")
    assert "rt-" not in web_storage and "at-" not in web_storage
    assert not any("rt-" in t or "at-" in t for t in app.store_files().values())

    # Microsoft: Graph's next pages are followed five times at most.
    click(app, "Sign in with Microsoft")
    microsoft = wait_until(lambda: connection(app, "microsoft"), 90, what="the Microsoft connection")
    assert microsoft["account"] == "bo@example.com"
    views = [e for e in providers.admin("state")["log"] if e["path"] == "/v1.0/me/calendarView"]
    assert len(views) == 5 and all(e["auth"].startswith("Bearer at-") for e in views)
    assert titles(app, microsoft["id"]) == [f"Outlook meeting {n}" for n in range(5)]
    assert "scope" in next(e for e in providers.admin("state")["log"]
                           if e.get("form", {}).get("grant_type") == "authorization_code" and e["host"].startswith("login"))["form"]

    # A stalled link comes first: it times out, the others are read; the reload empties the token
    # cache, so Google's refresh token is used, and the one it rotates to is stored.
    app.call("secret_set", {"key": "calendar-cal-stall", "value": providers.http + "/stall"})
    app.call("secret_set", {"key": "calendar-cal-feed", "value": providers.http + "/feed.ics"})
    links = [{"id": "cal-stall", "kind": "link", "name": "Stalled"}, {"id": "cal-feed", "kind": "link", "name": "Feed"}]
    app.js("main", "const readStore = " + READ_STORE_JS + ";"
                   "localStorage.setItem('lettrick-calendars', JSON.stringify([...arguments[0], "
                   "...JSON.parse(readStore('lettrick-calendars'))]))", links)
    providers.admin("script", {"refresh": "rotate"})
    app.reload()
    wait_until(lambda: (connection(app, "google") or {}).get("lastSynced", 0) > google["lastSynced"], 120,
               what="the synchronisation after the stalled link")
    by_id = {c["id"]: c for c in stored(app, "lettrick-calendars")}
    assert by_id["cal-stall"]["error"] == "The calendar did not answer in time."
    assert "error" not in by_id["cal-feed"] and titles(app, "cal-feed") == ["Feed meeting"]
    rotated = keyring(f"calendar-{google['id']}")
    assert rotated and rotated != refresh and providers.admin("state")["refresh"][rotated] == "google"

    # A refused refresh: the calendar shows the sentence and keeps its events.
    app.js("main", "const readStore = " + READ_STORE_JS + ";"
                   "localStorage.setItem('lettrick-calendars', JSON.stringify("
                   "JSON.parse(readStore('lettrick-calendars')).filter(c => c.id !== 'cal-stall')))")
    providers.admin("script", {"refresh": "invalid_grant"})
    app.reload()
    wait_until(lambda: (connection(app, "google") or {}).get("error") == SIGNED_OUT, 90, what="the refused refresh")
    assert titles(app, google["id"]) == ["Google meeting"]
    assert keyring(f"calendar-{google['id']}") == rotated
    open_calendar_page(app)
    wait_until(lambda: app.js("main", "return document.body.innerText.includes(arguments[0])", f"Could not refresh: {SIGNED_OUT}"),
               20, what="the error on the page")
