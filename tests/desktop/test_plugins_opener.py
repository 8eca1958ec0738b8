"""The opener: addresses checked natively, then handed to the desktop's registered handler."""
import os
import stat
import subprocess

import pytest

from lettrick import CallError, wait_until

HANDLER = """#!/bin/sh
printf '%s\\n' "$*" >> "{log}"
"""


def install_handler(home, name, mime_types, log):
    """A fake application in the test's XDG data folder, made the default for `mime_types`."""
    script = os.path.join(home, f"{name}.sh")
    with open(script, "w") as f:
        f.write(HANDLER.format(log=log))
    os.chmod(script, os.stat(script).st_mode | stat.S_IXUSR)
    apps = os.path.join(home, ".local", "share", "applications")
    os.makedirs(apps, exist_ok=True)
    with open(os.path.join(apps, f"{name}.desktop"), "w") as f:
        f.write(f"[Desktop Entry]\nType=Application\nName={name}\nExec={script} %u\n"
                f"MimeType={';'.join(mime_types)};\nNoDisplay=true\n")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    for m in mime_types:
        subprocess.run(["xdg-mime", "default", f"{name}.desktop", m], env=env, check=True, timeout=20)


def lines(path):
    return open(path).read().splitlines() if os.path.exists(path) else []


@pytest.fixture
def handled(start_app, tmp_path):
    """The program with fake handlers for web addresses and folders; yields (app, log)."""
    home = str(tmp_path / "home")
    os.makedirs(home)
    log = str(tmp_path / "opened.log")
    install_handler(home, "fake-browser", ["x-scheme-handler/https", "x-scheme-handler/http"], log)
    install_handler(home, "fake-files", ["inode/directory"], log)
    return start_app(home=home), log


def test_https_addresses_start_the_registered_handler(handled):
    app, log = handled
    url = "https://example.com/path?q=a;b&c=$(id)#top"
    assert app.plugin("opener", "open_url", {"url": url}) is None
    assert wait_until(lambda: url in lines(log), what="the handler to get the address")


def test_addresses_outside_the_scope_are_refused(handled):
    app, log = handled
    cases = {
        "file:///etc/passwd": "Opening file: addresses is not allowed",
        "/usr/share/applications/fake-browser.desktop": "Not an absolute address",
        "x-apple.systempreferences:com.apple.preference.security": "x-apple.systempreferences: addresses",
        "https://example.com/a b": "spaces or control characters",
        "ms-settings:windowsupdate": "no counterpart",
    }
    for url, text in cases.items():
        with pytest.raises(CallError) as e:
            app.plugin("opener", "open_url", {"url": url})
        assert text in str(e.value), url
    assert lines(log) == []


def test_settings_pages_open_the_desktops_settings_program(start_app, tmp_path):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "settings.log"
    tool = bin_dir / "gnome-control-center"
    tool.write_text(HANDLER.format(log=log))
    tool.chmod(0o755)
    path = f"{bin_dir}:{os.environ['PATH']}"
    app = start_app(env={"PATH": path})
    assert app.plugin("opener", "open_url", {"url": "ms-settings:privacy-microphone"}) is None
    assert wait_until(lambda: lines(log) == ["sound"], what="the settings program")
    app.stop()

    # Without a settings program the address is refused.
    bare = start_app(env={"PATH": "/usr/bin:/bin"})
    with pytest.raises(CallError) as e:
        bare.plugin("opener", "open_url", {"url": "ms-settings:privacy-microphone"})
    assert "No settings program" in str(e.value)


def test_reveal_opens_the_folder_of_a_file(handled, tmp_path):
    app, log = handled
    folder = tmp_path / "recordings"
    folder.mkdir()
    item = folder / "meeting.md"
    item.write_text("x")
    assert app.plugin("opener", "reveal_item_in_dir", {"path": str(item)}) is None
    assert wait_until(lambda: str(folder) in lines(log), what="the folder to be opened")
    for path, text in ((str(folder / "missing.md"), "No such file"), ("relative/x", "must be absolute")):
        with pytest.raises(CallError) as e:
            app.plugin("opener", "reveal_item_in_dir", {"path": path})
        assert text in str(e.value)
