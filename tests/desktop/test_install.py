"""`make install` into a staging folder: the installed program starts and shows its windows, its
desktop entry is valid, starts it, names its windows' class and an icon the icon theme finds;
`make uninstall` removes what was installed and nothing else."""
import configparser
import os
import subprocess
import sys

from lettrick import BIN, wait_until, windows_of, x

ROOT = os.path.realpath(os.path.join(os.path.dirname(__file__), "..", ".."))
APP_ID = "com.lettrick.desktop"
SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

# Looks an icon up by name the way GTK applications do, with the staged icons first.
ICON_LOOKUP = r"""
import sys
import gi
gi.require_version("Gtk", "3.0")
from gi.repository import Gtk
theme = Gtk.IconTheme.new()
theme.set_search_path([sys.argv[1], "/usr/share/icons"])
for size in map(int, sys.argv[3:]):
    info = theme.lookup_icon(sys.argv[2], size, 0)
    print(size, info.get_filename() if info else "-")
"""


def make(target, dest):
    build = os.path.dirname(os.path.realpath(BIN))
    # Only what is built already: a missing file would make `make install` build it first.
    assert os.path.isfile(os.path.join(build, "icons", "48x48", "apps", APP_ID + ".png")), "build first"
    return subprocess.run(["make", "--no-print-directory", "-C", ROOT, target, f"DESTDIR={dest}", "PREFIX=/usr",
                           f"BUILD={build}"], capture_output=True, text=True, timeout=300)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    assert head[:8] == b"\x89PNG\r\n\x1a\n", path
    return int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")


def files_under(folder):
    return sorted(os.path.relpath(os.path.join(d, f), folder) for d, _, names in os.walk(folder) for f in names)


def wm_class(wid):
    # WM_CLASS(STRING) = "instance", "class"
    out = x("xprop", "-id", str(wid), "WM_CLASS")
    return [part.strip().strip('"') for part in out.split("=", 1)[1].split(",")]


def read_entry(path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(path)
    return parser["Desktop Entry"]


def main_window(app):
    return wait_until(lambda: [w for w in windows_of(app.pid()) if w["mapped"] and w["name"] == "Lettrick"
                               and w["width"] == 940], 30, what="the main window")[0]


def test_installed_program_starts_and_its_desktop_entry_names_it(start_app, tmp_path):
    dest = str(tmp_path / "stage")
    done = make("install", dest)
    assert done.returncode == 0, done.stdout + done.stderr
    installed = files_under(dest)
    assert installed == sorted(["usr/bin/lettrick", "usr/lib/lettrick/liblettrick-audio.so",
                                f"usr/share/applications/{APP_ID}.desktop"] +
                               [f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png" for s in SIZES])

    # The entry is named by the identifier that notifications give as their desktop entry.
    entry = os.path.join(dest, "usr/share/applications", APP_ID + ".desktop")
    check = subprocess.run(["desktop-file-validate", entry], capture_output=True, text=True, timeout=60)
    assert check.returncode == 0 and check.stdout + check.stderr == "", check.stdout + check.stderr
    section = read_entry(entry)
    assert section["Type"] == "Application"
    assert section["Name"] == "Lettrick"
    assert section["Comment"]
    assert section["Exec"] == "/usr/bin/lettrick" and section["TryExec"] == "/usr/bin/lettrick"
    assert section["Icon"] == APP_ID
    assert "Office" in section["Categories"].split(";")

    # Every size is there, at its size, and found by the entry's icon name.
    for s in SIZES:
        assert png_size(os.path.join(dest, f"usr/share/icons/hicolor/{s}x{s}/apps/{APP_ID}.png")) == (s, s)
    found = subprocess.run([sys.executable, "-c", ICON_LOOKUP, os.path.join(dest, "usr/share/icons"), APP_ID,
                            *map(str, SIZES)], capture_output=True, text=True, timeout=60, check=True)
    for line in found.stdout.splitlines():
        size, path = line.split(" ", 1)
        assert path == os.path.join(dest, f"usr/share/icons/hicolor/{size}x{size}/apps/{APP_ID}.png"), line

    # The program the entry starts runs on its own (its pages are inside it) and shows its windows,
    # whose class is the one the entry names.
    program = dest + section["Exec"]
    assert os.access(program, os.X_OK)
    assert "not found" not in x("ldd", program)
    app = start_app(automation=False, program=program)
    main = main_window(app)
    assert wm_class(main["id"]) == ["lettrick", section["StartupWMClass"]]
    shown = [w for w in windows_of(app.pid()) if w["mapped"] and w["name"].startswith("Lettrick")]
    for w in shown:
        assert wm_class(w["id"])[1] == section["StartupWMClass"], w
    app.stop()

    # Its audio module, in lib/lettrick, is found at the first import.
    assert "not found" not in x("ldd", os.path.join(dest, "usr/lib/lettrick/liblettrick-audio.so"))
    wav = tmp_path / "tone.wav"
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i", "sine=f=440:d=2", str(wav)],
                   check=True, timeout=60)
    app = start_app(program=program)
    app.record_events("main", "audio-done", "audio-error")
    app.call("import_audio", {"path": str(wav), "chunkSeconds": 60})
    assert app.wait_event("main", "audio-done", 30)[0]["payload"]["chunks"] == 1


def test_uninstall_removes_what_install_put_there_and_nothing_else(tmp_path):
    dest = str(tmp_path / "stage")
    # Another program's files in the same folders.
    theirs = ["usr/bin/other", "usr/share/applications/org.example.Other.desktop",
              "usr/share/icons/hicolor/48x48/apps/org.example.Other.png"]
    for path in theirs:
        os.makedirs(os.path.dirname(os.path.join(dest, path)), exist_ok=True)
        open(os.path.join(dest, path), "w").close()
    done = make("install", dest)
    assert done.returncode == 0, done.stdout + done.stderr
    assert len(files_under(dest)) == len(theirs) + 3 + len(SIZES)

    done = make("uninstall", dest)
    assert done.returncode == 0, done.stdout + done.stderr
    assert files_under(dest) == sorted(theirs)
    done = make("uninstall", dest)  # again: nothing left to remove is no failure
    assert done.returncode == 0, done.stdout + done.stderr


def test_under_another_name_the_windows_keep_the_class_the_entry_names(start_app, tmp_path):
    link = tmp_path / "lettrick-nightly"
    os.symlink(os.path.realpath(BIN), link)
    app = start_app(automation=False, program=str(link))
    wanted = read_entry(os.path.join(ROOT, "data", APP_ID + ".desktop"))["StartupWMClass"]
    assert wm_class(main_window(app)["id"])[1] == wanted
