import json
import os
import subprocess
import sys

import pytest

sys.path.insert(0, os.path.dirname(__file__))
import desktops  # noqa: E402
from apps import start_panel  # noqa: E402
from lettrick import Lettrick, wait_until  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
NOTIFICATIONS = "org.freedesktop.Notifications"


# ---- one private desktop per pytest process (see desktops.py); `-n auto` runs desktops.default_workers()
def pytest_configure(config):
    config.addinivalue_line("markers", "slow: takes half a minute or more; started first")
    if desktops.wanted(config):
        config._lettrick_desktop = desktops.start(config)


def pytest_unconfigure(config):
    desktop = getattr(config, "_lettrick_desktop", None)
    if desktop:
        desktop.stop()


@pytest.hookimpl(optionalhook=True)
def pytest_xdist_auto_num_workers(config):
    return desktops.default_workers()


def pytest_collection_modifyitems(config, items):
    """Tests marked `slow` (half a minute or more) start first, so no worker is left with one at the end."""
    items.sort(key=lambda item: item.get_closest_marker("slow") is None)


@pytest.hookimpl(hookwrapper=True)
def pytest_runtest_makereport(item, call):
    """A failed test's report ends with the tail of each program's log it started."""
    outcome = yield
    report = outcome.get_result()
    if report.failed:
        for n, app in enumerate(getattr(item, "_lettrick_apps", [])):
            try:
                tail = app.log()[-4000:]
            except OSError:
                continue
            report.sections.append((f"lettrick log {n + 1} ({app.log_path}), last lines", tail))


@pytest.fixture
def start_app(request):
    """Starts programs (see Lettrick.start) and stops them after the test."""
    apps = []
    request.node._lettrick_apps = apps

    def start(**kwargs):
        app = Lettrick.start(**kwargs)
        apps.append(app)
        return app

    yield start
    for app in apps:
        app.stop()


@pytest.fixture
def app(start_app):
    """The program, driven through WebKitWebDriver, with all its pages loaded."""
    return start_app()


@pytest.fixture
def ai_service(tmp_path):
    """The stand-in AI service on localhost; yields its base address."""
    script = os.path.join(FIXTURES, "ai_service.py")
    proc = subprocess.Popen([sys.executable, script, "--port", "0"], stdout=subprocess.PIPE, text=True)
    line = proc.stdout.readline().strip()
    port = int(line.split()[-1])
    yield f"http://localhost:{port}"
    proc.terminate()
    proc.wait(10)


def name_owned(name=NOTIFICATIONS):
    out = subprocess.run(["gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
                          "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name],
                         capture_output=True, text=True, timeout=10).stdout
    return "true" in out


@pytest.fixture
def notification_server(tmp_path):
    """A stand-in notification server on the session bus; yields a function listing what it received."""
    log = tmp_path / "notifications.jsonl"
    log.touch()
    proc = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "notification_server.py"), str(log)],
                            stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "owned"

    def received():
        return [json.loads(line) for line in log.read_text().splitlines() if line.strip()]

    yield received
    proc.terminate()
    proc.wait(10)
    wait_until(lambda: not name_owned(), what="the server to leave the bus")


@pytest.fixture
def panel():
    """A stand-in panel showing tray items (see apps.TrayMenu)."""
    proc = start_panel()
    yield proc
    proc.terminate()
    proc.wait(10)
