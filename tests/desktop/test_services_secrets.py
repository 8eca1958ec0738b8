"""Secrets in the real Secret Service (gnome-keyring under with-desktop) and the device identifier."""
import hashlib
import hmac
import os
import re
import signal
import subprocess
import time

import pytest

from lettrick import CallError, wait_until

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")

KEY = "calendar-google-lz8k2m1"


def call_error(app, command, args):
    with pytest.raises(CallError) as e:
        app.call(command, args)
    return str(e.value)


def secret_tool_lookup(key):
    out = subprocess.run(["secret-tool", "lookup", "service", "com.lettrick.desktop", "account", key],
                         capture_output=True, text=True, timeout=20)
    return out.stdout if out.returncode == 0 else None


def test_set_replace_get_delete_in_the_keyring(app):
    assert app.call("secret_get", {"key": KEY}) is None
    assert app.call("secret_set", {"key": KEY, "value": "1//first-refresh-token"}) is None
    assert app.call("secret_set", {"key": KEY, "value": "1//second-réfresh-token"}) is None
    assert app.call("secret_get", {"key": KEY}) == "1//second-réfresh-token"
    # The keyring holds it under the application's service, where other tools see it.
    assert secret_tool_lookup(KEY) == "1//second-réfresh-token"

    assert app.call("secret_set", {"key": "calendar-", "value": ""}) is None
    assert app.call("secret_get", {"key": "calendar-"}) == ""

    assert app.call("secret_delete", {"key": KEY}) is None
    assert app.call("secret_get", {"key": KEY}) is None
    assert secret_tool_lookup(KEY) is None
    assert app.call("secret_delete", {"key": "calendar-never-set"}) is None


def test_other_keys_are_unknown_secrets(app):
    # A NUL would make "calendar-a\0b" name the credential of "calendar-a".
    for key in ("device-id", "calendar", "Calendar-google-1", "calendar-" + "x" * 72, "calendar-a\0b"):
        for command, args in (("secret_set", {"key": key, "value": "v"}), ("secret_get", {"key": key}),
                              ("secret_delete", {"key": key})):
            assert call_error(app, command, args) == "Unknown secret"
    assert secret_tool_lookup("device-id") is None
    assert secret_tool_lookup("calendar-a") is None

    # A value the keyring would cut at its NUL is refused whole.
    assert call_error(app, "secret_set", {"key": KEY, "value": "1//token\0tail"}) == \
        "A secret cannot contain a NUL character."
    assert secret_tool_lookup(KEY) is None


def test_no_secret_service_is_a_clear_error_quickly(start_app, tmp_path):
    bus = subprocess.Popen(["dbus-daemon", "--config-file", os.path.join(FIXTURES, "no_services_bus", "session.conf"),
                            "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
    try:
        address = bus.stdout.readline().strip()
        app = start_app(env={"DBUS_SESSION_BUS_ADDRESS": address})
        started = time.monotonic()
        text = call_error(app, "secret_set", {"key": KEY, "value": "v"})
        assert text.startswith("Couldn't access platform secure storage: no Secret Service is running"), text
        assert call_error(app, "secret_get", {"key": KEY}) == text
        # Well inside the store's own 15-second bound: the answer does not wait for a time-out.
        assert time.monotonic() - started < 12
    finally:
        bus.terminate()
        bus.wait(10)


def test_device_fingerprint_is_stable_and_hides_the_machine_id(app):
    first = app.call("device_fingerprint")
    assert first == app.call("device_fingerprint")
    try:
        raw = open("/etc/machine-id").read().strip()
    except OSError:
        raw = ""
    if not re.fullmatch(r"[0-9a-fA-F]{32}", raw):
        assert first is None
        return
    expected = hmac.new(b"com.lettrick.desktop", raw.lower().encode(), hashlib.sha256).hexdigest()
    assert first == "linux:" + expected
    assert raw not in first


@pytest.mark.slow
def test_a_keyring_that_never_answers_gives_an_error_not_a_hang(start_app, tmp_path):
    bus = subprocess.Popen(["dbus-daemon", "--config-file", os.path.join(FIXTURES, "no_services_bus", "session.conf"),
                            "--nofork", "--print-address=1"], stdout=subprocess.PIPE, text=True)
    keyring = None
    try:
        address = bus.stdout.readline().strip()
        run = tmp_path / "run"
        run.mkdir(mode=0o700)
        env = {k: v for k, v in os.environ.items() if k != "DISPLAY"}
        env.update(DBUS_SESSION_BUS_ADDRESS=address, HOME=str(tmp_path), XDG_RUNTIME_DIR=str(run))
        keyring = subprocess.Popen(["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        keyring.stdin.write(b"test")
        keyring.stdin.close()
        owned = ["gdbus", "call", "--address", address, "--dest", "org.freedesktop.DBus", "--object-path",
                 "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets"]
        wait_until(lambda: "true" in subprocess.run(owned, capture_output=True, text=True, timeout=10).stdout,
                   what="the keyring on the private bus")
        os.kill(keyring.pid, signal.SIGSTOP)  # owns the name, answers nothing: as a keyring stuck on a prompt

        app = start_app(env={"DBUS_SESSION_BUS_ADDRESS": address})
        # The main page stores a secret and reads it back; both wait on the keyring, and meanwhile
        # the windows keep answering.
        app.js("main", """
            window.__done = [];
            const call = (command, body) => fetch('/__ipc/' + command, {method: 'POST', body: JSON.stringify(body)})
              .then(async r => window.__done.push([command, r.status, await r.text()]));
            call('secret_set', {key: arguments[0], value: 'v'});
            call('secret_get', {key: arguments[0]});
        """, KEY)
        time.sleep(0.5)  # the first call is with the keyring now
        for label in ("assistant", "main"):
            took = app.js_async(label, """
                const t0 = performance.now();
                const r = await fetch('/__ipc/mac_calendar_status', {method: 'POST', body: '{}'});
                if (await r.json() !== 'unsupported') throw 'wrong answer';
                return performance.now() - t0;
            """)
            assert took < 1000, f"{label} waited {took:.0f} ms behind the secret calls"
        # Each call gets the time-out's sentence, in the order they were made.
        done = wait_until(lambda: (d := app.js("main", "return window.__done")) and len(d) == 2 and d, 60,
                          what="both secret calls to end")
        text = "Couldn't access platform secure storage: the keyring did not answer within 15 seconds (it may be locked)"
        assert done == [["secret_set", 500, text], ["secret_get", 500, text]]
    finally:
        if keyring:
            os.kill(keyring.pid, signal.SIGCONT)
            keyring.terminate()
            keyring.wait(10)
        bus.terminate()
        bus.wait(10)
