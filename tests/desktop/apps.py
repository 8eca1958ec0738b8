"""The third-party programs the desktop tests work with: xclip owning the clipboard, mousepad as
the application in front, and the assistant window as X sees it."""
import os
import stat
import subprocess
import time

from lettrick import wait_until, windows_of, x


def clipboard():
    return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                          timeout=10).stdout


class Clip:
    """`xclip` owning the clipboard with a text; it exits once another program takes the clipboard."""

    def __init__(self, text):
        self.proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], stdin=subprocess.PIPE,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.proc.stdin.write(text.encode())
        self.proc.stdin.close()
        wait_until(lambda: clipboard() == text, 10, what="xclip to own the clipboard")

    def owns(self):
        return self.proc.poll() is None

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


class ClipOwner:
    """tests/fixtures/clipboard_owner.py owning the clipboard: optionally marked as a password
    manager's secret; with `log`, every request it is asked is a line in that file."""

    SCRIPT = os.path.join(os.path.dirname(__file__), "..", "fixtures", "clipboard_owner.py")

    def __init__(self, text, secret=False, log=None):
        args = ["/usr/bin/python3", self.SCRIPT, text] + (["--secret"] if secret else []) + \
            (["--log", str(log)] if log else [])
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        if self.proc.stdout.readline().strip() != "ready":
            raise AssertionError("the clipboard owner did not start")

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(5)


class Mousepad:
    """mousepad editing the file at `path` (written with `text` first), in front."""

    def __init__(self, path, text=""):
        self.path = str(path)
        with open(self.path, "w") as f:
            f.write(text)
        # A fresh configuration so no session restore or dialog gets in the way.
        env = dict(os.environ, XDG_CONFIG_HOME=os.path.join(os.path.dirname(self.path), ".mousepad-config"))
        self.proc = subprocess.Popen(["mousepad", "--disable-server", self.path], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        name = os.path.basename(self.path)
        self.wid = wait_until(lambda: x("xdotool", "search", "--onlyvisible", "--name", f"{name} - Mousepad",
                                        check=False).split(), 20, what="the mousepad window")[0]
        self.activate()

    def activate(self):
        x("xdotool", "windowactivate", "--sync", self.wid)
        wait_until(lambda: x("xdotool", "getactivewindow", check=False) == self.wid, 10,
                   what="mousepad in front")

    def keys(self, *keys):
        x("xdotool", "key", "--clearmodifiers", *keys)

    def select_first_line(self):
        self.activate()
        self.keys("ctrl+Home", "shift+End")

    def save(self):
        """Saves the file from the editor and returns its text."""
        self.activate()
        before = os.path.getmtime(self.path)
        self.keys("ctrl+s")
        wait_until(lambda: os.path.getmtime(self.path) != before, 10, what="mousepad to save")
        time.sleep(0.2)
        with open(self.path) as f:
            return f.read()

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait(10)


def assistant_window(app):
    found = [w for w in windows_of(app.pid()) if w["name"] == "Lettrick assistant"]
    return found[0] if found else None


def wait_assistant(app, mapped):
    return wait_until(lambda: (w := assistant_window(app)) and w["mapped"] == mapped and w, 20,
                      what=f"the assistant window {'shown' if mapped else 'hidden'}")


HANDLER = """#!/bin/sh
printf '%s\\n' "$*" >> "{log}"
"""


def install_handler(home, name, mime_types, log, body=None):
    """A fake application in the test's XDG data folder, made the default for `mime_types`: the
    shell script `body` (by default one that appends its arguments to `log`)."""
    script = os.path.join(home, f"{name}.sh")
    with open(script, "w") as f:
        f.write(HANDLER.format(log=log) if body is None else body)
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
