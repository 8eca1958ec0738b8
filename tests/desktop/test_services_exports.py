"""Calendar and text files written by the real program; the calendar file opened by xdg-open."""
import os
import stat
import subprocess

import pytest

from lettrick import CallError, wait_until

ICS = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nSUMMARY:Café\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"


def install_calendar_app(home, log):
    """A fake calendar program, the default application for text/calendar files."""
    script = os.path.join(home, "fake-calendar.sh")
    with open(script, "w") as f:
        f.write(f"#!/bin/sh\nprintf '%s\\n' \"$@\" >> \"{log}\"\n")
    os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, "fake-calendar.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName=Calendar\nExec={script} %f\nMimeType=text/calendar;\n"
                "NoDisplay=true\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    subprocess.run(["xdg-mime", "default", "fake-calendar.desktop", "text/calendar"], env=env, check=True, timeout=20)


@pytest.fixture
def exporter(start_app, tmp_path):
    home = str(tmp_path / "home")
    os.makedirs(home)
    log = str(tmp_path / "opened.log")
    install_calendar_app(home, log)
    return start_app(home=home), home, log


def opened(log):
    return open(log).read().splitlines() if os.path.exists(log) else []


def test_open_ics_writes_the_cleaned_name_and_opens_it(exporter):
    app, home, log = exporter
    assert app.call("open_ics", {"name": "Review: Q3 / budget $(id)", "contents": ICS}) is None
    path = os.path.join(home, ".local", "share", "com.lettrick.desktop", "calendar", "Review- Q3 - budget --id-.ics")
    with open(path, "rb") as f:
        assert f.read() == ICS.encode()
    assert wait_until(lambda: path in opened(log), what="the calendar program to get the file")

    with pytest.raises(CallError) as e:
        app.call("open_ics", {"name": "x", "contents": " " + ICS})
    assert str(e.value) == "Not a calendar file"


def test_open_ics_without_a_calendar_program_says_so(app):
    # A fresh home has no application for text/calendar: xdg-open fails, and the page is told.
    path = os.path.join(app.home, ".local", "share", "com.lettrick.desktop", "calendar", "Standup.ics")
    with pytest.raises(CallError) as e:
        app.call("open_ics", {"name": "Standup", "contents": ICS})
    assert str(e.value) == f"Could not open {path}: no application is set to open it\nThe file is saved at {path}"
    with open(path, "rb") as f:
        assert f.read() == ICS.encode()  # the written file stays


def test_save_text_writes_and_replaces_only_text_files(app, tmp_path):
    target = tmp_path / "Meeting notes.MD"
    target.write_text("earlier")
    assert app.call("save_text", {"path": str(target), "contents": "# Notes\nünïcode\n"}) is None
    assert target.read_text() == "# Notes\nünïcode\n"
    assert sorted(os.listdir(tmp_path)) == ["Meeting notes.MD"]

    for path in (tmp_path / "a.markdown", tmp_path / "a.txt.bak", tmp_path / "a"):
        with pytest.raises(CallError) as e:
            app.call("save_text", {"path": str(path), "contents": "x"})
        assert str(e.value) == "Save as a .txt or .md file."
        assert not path.exists()
    with pytest.raises(CallError) as e:
        app.call("save_text", {"path": str(tmp_path / "missing" / "a.txt"), "contents": "x"})
    assert str(e.value) == "No such file or directory"


def test_calendar_access_answers(app):
    assert app.call("mac_calendar_status") == "unsupported"
    assert app.call("mac_calendar_request") is False
    with pytest.raises(CallError) as e:
        app.call("mac_calendar_events", {"from": 0, "until": 1.5e12})
    assert str(e.value) == "Only on a Mac"
    with pytest.raises(CallError) as e:
        app.call("mac_calendar_events", {"from": "0", "until": 1})
    assert str(e.value).startswith("invalid args `from` for command `mac_calendar_events`: ")


def test_a_task_exported_from_the_tasks_page_opens_in_the_calendar_app(exporter):
    app, home, log = exporter
    task = {"id": "task-m1abc-x1y2z", "title": "Plan Q2; budget, hiring", "done": False, "createdAt": 1,
            "due": "2027-12-31", "owner": "Sam", "meetingTitle": "Weekly sync"}
    app.js("main", """
        localStorage.setItem('lettrick-tasks', JSON.stringify([arguments[0]]));
        document.querySelector('[data-page="tasks"]').click();
        return null""", task)
    wait_until(lambda: app.js("main", "return !!document.querySelector('[aria-label=\"Add to calendar\"]')"),
               what="the Tasks page")
    app.js("main", "document.querySelector('[aria-label=\"Add to calendar\"]').click(); return null")
    path = os.path.join(home, ".local", "share", "com.lettrick.desktop", "calendar", "Plan Q2- budget- hiring.ics")
    assert wait_until(lambda: path in opened(log), what="the calendar program to get the file")
    with open(path, "rb") as f:
        lines = f.read().decode().split("\r\n")
    stamp = lines.pop(5)
    assert stamp.startswith("DTSTAMP:") and stamp.endswith("Z") and len(stamp) == len("DTSTAMP:20270101T000000Z")
    assert lines == ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//Lettrick//Lettrick//EN", "BEGIN:VEVENT",
                     "UID:task-m1abc-x1y2z@lettrick", "DTSTART;VALUE=DATE:20271231", "DTEND;VALUE=DATE:20280101",
                     "SUMMARY:Plan Q2\\; budget\\, hiring", "DESCRIPTION:Owner: Sam\\nFrom: Weekly sync", "END:VEVENT",
                     "END:VCALENDAR"]
    assert app.js("main", "return document.querySelector('.write-error')") is None
