"""The third-party programs the desktop tests work with: xclip owning the clipboard, mousepad as
the application in front, a stand-in panel showing the tray, and the assistant window as X sees it."""
import os
import stat
import subprocess
import sys
import time

from lettrick import wait_until, windows_of, x


def private_mb(pid):
    """The process's own memory (USS)."""
    total = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                total += int(line.split()[1])
    return total / 1024


def clipboard():
    """The clipboard's text; None when its owner does not answer within 5 s (a test owner that stalls).
    An owner's bytes that are not UTF-8 (an image offered as text) read as replacement characters."""
    try:
        return subprocess.run(["xclip", "-o", "-selection", "clipboard"], capture_output=True, text=True,
                              errors="replace", timeout=5).stdout
    except subprocess.TimeoutExpired:
        return None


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
    manager's secret; with `log`, every request it is asked is a line in that file; `options` are
    more of its arguments (a size, a way to misbehave)."""

    SCRIPT = os.path.join(os.path.dirname(__file__), "..", "fixtures", "clipboard_owner.py")

    def __init__(self, text, secret=False, log=None, options=()):
        args = ["/usr/bin/python3", self.SCRIPT, text] + (["--secret"] if secret else []) + \
            (["--log", str(log)] if log else []) + list(options)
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


# A stand-in panel: owns org.kde.StatusNotifierWatcher and prints each registered item as
# "ITEM <bus name> <object path>".
WATCHER = r"""
import sys
from gi.repository import Gio, GLib
XML = '''<node><interface name="org.kde.StatusNotifierWatcher">
 <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
 <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
 <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
 <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
 <property name="ProtocolVersion" type="i" access="read"/>
 <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
</interface></node>'''
items = []
def call(conn, sender, path, iface, method, params, inv):
    if method == "RegisterStatusNotifierItem":
        arg = params.unpack()[0]
        service, obj = (sender, arg) if arg.startswith("/") else (arg, "/StatusNotifierItem")
        items.append(service + obj)
        print("ITEM", service, obj, flush=True)
        conn.emit_signal(None, path, iface, "StatusNotifierItemRegistered", GLib.Variant("(s)", (service + obj,)))
    inv.return_value(None)
def prop(conn, sender, path, iface, name):
    return {"RegisteredStatusNotifierItems": GLib.Variant("as", items),
            "IsStatusNotifierHostRegistered": GLib.Variant("b", True),
            "ProtocolVersion": GLib.Variant("i", 0)}[name]
def acquired(conn, name):
    conn.register_object("/StatusNotifierWatcher", Gio.DBusNodeInfo.new_for_xml(XML).interfaces[0], call, prop, None)
def owned(conn, name):
    print("READY", flush=True)
Gio.bus_own_name(Gio.BusType.SESSION, "org.kde.StatusNotifierWatcher", Gio.BusNameOwnerFlags.NONE,
                 acquired, owned, lambda *a: sys.exit(1))
GLib.MainLoop().run()
"""


def start_panel():
    """The stand-in panel, once it owns the watcher's name."""
    proc = subprocess.Popen([sys.executable, "-c", WATCHER], stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "READY"
    return proc


class TrayMenu:
    """The registered item's menu, over com.canonical.dbusmenu."""

    def __init__(self, panel):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        line = panel.stdout.readline().split()
        assert line[0] == "ITEM", line
        self.service, self.item_path = line[1], line[2]
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        props = self.call(self.item_path, "org.freedesktop.DBus.Properties", "GetAll", "(s)",
                          ("org.kde.StatusNotifierItem",))
        self.item = props[0]
        self.path = self.item["Menu"]

    def call(self, path, iface, method, signature, args):
        from gi.repository import Gio
        reply = self.bus.call_sync(self.service, path, iface, method, self.GLib.Variant(signature, args), None,
                                   Gio.DBusCallFlags.NONE, 20000, None)
        return reply.unpack()

    def layout(self):
        """The visible top-level entries as (id, label, type)."""
        _, (_, _, children) = self.call(self.path, "com.canonical.dbusmenu", "GetLayout", "(iias)", (0, -1, []))
        return [(c[0], c[1].get("label", ""), c[1].get("type", "standard")) for c in children
                if c[1].get("visible", True)]

    def click(self, label):
        ids = [i for i, text, _ in self.layout() if text == label]
        assert ids, label
        self.call(self.path, "com.canonical.dbusmenu", "Event", "(isvu)",
                  (ids[0], "clicked", self.GLib.Variant("i", 0), int(time.time())))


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


def click_at_element(app, label, win, selector):
    """A real pointer click in the middle of an element of the page of `label`, whose X window is `win`."""
    r = app.js(label, "const b = document.querySelector(arguments[0]).getBoundingClientRect();"
                      "return [b.left + b.width / 2, b.top + b.height / 2];", selector)
    x("xdotool", "mousemove", "--sync", str(int(win["x"] + r[0])), str(int(win["y"] + r[1])), "click", "1")
