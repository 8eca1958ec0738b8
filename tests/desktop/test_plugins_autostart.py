"""Start at log-in: the XDG autostart entry."""
import configparser
import os
import shlex
import subprocess

from lettrick import BIN


def test_enable_writes_an_entry_that_starts_hidden_and_disable_removes_it(app):
    entry = os.path.join(app.home, ".config", "autostart", "com.lettrick.desktop.desktop")
    assert app.plugin("autostart", "is_enabled") is False
    assert app.plugin("autostart", "enable") is None
    assert app.plugin("autostart", "is_enabled") is True

    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(entry)
    section = parser["Desktop Entry"]
    assert section["Type"] == "Application"
    assert section["Name"] == "Lettrick"
    assert section["Icon"] == "com.lettrick.desktop"  # the installed icon's name
    assert shlex.split(section["Exec"]) == [os.path.realpath(BIN), "--hidden"]
    check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=60)
    assert check.returncode == 0 and check.stdout + check.stderr == "", check.stdout + check.stderr

    # Switched off by the session's settings: not enabled, and enabling writes it on again.
    with open(entry, "a") as f:
        f.write("Hidden=true\n")
    assert app.plugin("autostart", "is_enabled") is False

    assert app.plugin("autostart", "enable") is None  # again: still one entry
    assert app.plugin("autostart", "is_enabled") is True
    assert os.listdir(os.path.dirname(entry)) == ["com.lettrick.desktop.desktop"]
    assert app.plugin("autostart", "disable") is None
    assert not os.path.exists(entry)
    assert app.plugin("autostart", "is_enabled") is False
    assert app.plugin("autostart", "disable") is None
