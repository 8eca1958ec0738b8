"""The opener: addresses checked natively, then handed to the desktop's registered handler."""
import os

import pytest

from apps import HANDLER, install_handler
from lettrick import CallError, wait_until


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
