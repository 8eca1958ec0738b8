"""The tray icon and its menu, read and clicked over D-Bus the way a panel does."""
import json
import os
import subprocess
import sys
import time

import pytest

from lettrick import ended, wait_until, windows_of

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


@pytest.fixture
def panel():
    proc = subprocess.Popen([sys.executable, "-c", WATCHER], stdout=subprocess.PIPE, text=True)
    assert proc.stdout.readline().strip() == "READY"
    yield proc
    proc.terminate()
    proc.wait(10)


class TrayMenu:
    """The registered item's menu, over com.canonical.dbusmenu."""

    def __init__(self, panel):
        from gi.repository import Gio, GLib
        self.GLib = GLib
        line = panel.stdout.readline().split()
        assert line[0] == "ITEM", line
        self.service, item = line[1], line[2]
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        props = self.call(item, "org.freedesktop.DBus.Properties", "GetAll", "(s)", ("org.kde.StatusNotifierItem",))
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


def main_mapped(app):
    return any(w["mapped"] for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["width"] == 940)


def test_tray_menu_entries_open_and_quit(panel, start_app):
    app = start_app(automation=False, args=["--hidden"])
    menu = TrayMenu(panel)
    time.sleep(0.5)
    # The floating microphone is the dictation page's to show; every other window stays hidden.
    shown = [w["name"] for w in windows_of(app.pid())
             if w["mapped"] and w["width"] > 10 and w["name"] != "Lettrick dictation"]
    assert shown == [], "--hidden shows no window"

    assert menu.item["Title"] == "Lettrick"
    entries = menu.layout()
    assert [(text, kind) for _, text, kind in entries] == [
        ("Open Lettrick", "standard"), ("Write with AI", "standard"), ("Chat", "standard"), ("Dictate", "standard"),
        ("Capture screen area", "standard"), ("Record a meeting", "standard"), ("", "separator"),
        ("Settings\u2026", "standard"), ("Quit Lettrick", "standard")]

    menu.click("Open Lettrick")
    wait_until(lambda: main_mapped(app), 20, what="the main window shown")

    menu.click("Quit Lettrick")
    try:
        assert app.proc.wait(20) == 0
    finally:
        ended(app.proc.pid)
