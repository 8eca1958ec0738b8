"""File dialogs: GTK's chooser, answered by typing a path with xdotool as a user would."""
import re
import subprocess
import time

from lettrick import wait_until, x


def start(app, command, options):
    """Opens the dialog from the main page without waiting; `answer` collects the reply."""
    app.js("main", """
        const [command, options] = arguments;
        window.__dialog = null;
        fetch('/__plugin/dialog/' + command, {method: 'POST', body: JSON.stringify(options)})
          .then(async r => { window.__dialog = {status: r.status, value: r.status === 200 ? await r.json()
                                                                                      : await r.text()}; });
    """, command, options)


def answer(app):
    got = wait_until(lambda: app.js("main", "return window.__dialog"), what="the dialog's answer")
    assert got["status"] == 200, got
    return got["value"]


def answered(app):
    return app.js("main", "return window.__dialog") is not None


def window_named(title):
    def find():
        out = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"], capture_output=True,
                             text=True, timeout=10).stdout.split()
        return out[-1] if out else None
    wid = wait_until(find, what=f"the window {title!r}")
    x("xdotool", "windowactivate", "--sync", wid, check=False)
    wait_until(lambda: x("xdotool", "getactivewindow", check=False) == wid, what=f"{title!r} to take the focus")
    return wid


def visible_window(title):
    return subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(title)}$"], capture_output=True,
                          text=True, timeout=10).stdout.split()


def press_return_until(predicate, what):
    """Presses Return as a user does after typing, again if the chooser was still busy completing
    the typed name and let the first press go by."""
    for _ in range(5):
        keys("Return")
        try:
            return wait_until(predicate, timeout=4, what=what)
        except AssertionError:
            pass
    raise AssertionError(f"timed out waiting for {what}")


def keys(*names):
    x("xdotool", "key", "--clearmodifiers", "--delay", "60", *names)


def type_text(text):
    x("xdotool", "type", "--clearmodifiers", "--delay", "30", text)


TEXT = [{"name": "Text", "extensions": ["md", "txt"]}]


def test_save_adds_the_filters_extension_to_a_typed_name(app, tmp_path):
    # The dialog opens in the folder of the default path with its name selected; the user types over it.
    start(app, "save", {"title": "Export notes", "filters": TEXT, "defaultPath": str(tmp_path / "Meeting.md")})
    window_named("Export notes")
    keys("ctrl+a")
    type_text("notes")
    press_return_until(lambda: answered(app), "the chooser to answer")
    assert answer(app) == str(tmp_path / "notes.md")

    # A name with an extension of its own is kept.
    start(app, "save", {"title": "Export notes", "filters": TEXT, "defaultPath": str(tmp_path)})
    window_named("Export notes")
    keys("ctrl+a")
    type_text("notes.txt")
    press_return_until(lambda: answered(app), "the chooser to answer")
    assert answer(app) == str(tmp_path / "notes.txt")


def test_save_asks_before_replacing_the_file_the_extension_names(app, tmp_path):
    (tmp_path / "notes.md").write_text("keep me")
    start(app, "save", {"title": "Export notes", "filters": TEXT, "defaultPath": str(tmp_path)})
    window_named("Export notes")
    keys("ctrl+a")
    type_text("notes")
    # The chooser completes "notes" to the existing "notes.md" inline (selected); take that back as a
    # user would, once the completion had its moment.
    time.sleep(1.5)
    keys("Delete")
    press_return_until(lambda: answered(app) or visible_window("Replace the file?"), "the replace question")
    window_named("Replace the file?")
    assert not answered(app)
    keys("Escape")  # no: back to the chooser, which stays open
    window_named("Export notes")
    assert not answered(app)
    keys("Escape")
    assert answer(app) is None


def test_open_returns_the_typed_file_and_cancel_gives_null(app, tmp_path):
    audio = tmp_path / "call.wav"
    audio.write_bytes(b"RIFF")
    filters = [{"name": "Audio or video", "extensions": ["wav", "mp3"]}, {"name": "Any file", "extensions": ["*"]}]
    start(app, "open", {"title": "Import a recording", "filters": filters, "defaultPath": str(tmp_path)})
    window_named("Import a recording")
    keys("ctrl+l")
    type_text(audio.name)
    press_return_until(lambda: answered(app), "the chooser to answer")
    assert answer(app) == str(audio)

    start(app, "open", {"title": "Import a recording", "filters": filters})
    window_named("Import a recording")
    keys("Escape")
    assert answer(app) is None


def test_choosers_start_in_the_known_folder_then_in_the_last_one_used(start_app, tmp_path):
    # A user whose music folder is not called Music; a typed bare name is taken in the folder the
    # chooser shows, so the answer tells where it started.
    home = tmp_path / "home"
    music, elsewhere = home / "Musik", tmp_path / "elsewhere"
    for d in (music, elsewhere, home / ".config"):
        d.mkdir(parents=True)
    (home / ".config" / "user-dirs.dirs").write_text('XDG_MUSIC_DIR="$HOME/Musik"\n')
    (music / "call.wav").write_bytes(b"RIFF")
    (elsewhere / "call.wav").write_bytes(b"RIFF")
    app = start_app(home=str(home))

    def pick(name, options):
        start(app, "open", options)
        window_named(options["title"])
        keys("ctrl+l")
        type_text(name)
        press_return_until(lambda: answered(app), "the chooser to answer")
        return answer(app)

    audio = {"title": "Choose a recording", "startIn": "music"}
    assert pick("call.wav", audio) == str(music / "call.wav")
    assert pick(str(elsewhere / "call.wav"), audio) == str(elsewhere / "call.wav")
    assert pick("call.wav", audio) == str(elsewhere / "call.wav")  # the last folder used

    # Without a start of its own a chooser opens in home, not the process's working folder; a
    # save with a bare default name too.
    (home / "notes.txt").write_text("x")
    assert pick("notes.txt", {"title": "Any file"}) == str(home / "notes.txt")
    start(app, "save", {"title": "Export notes", "defaultPath": "Weekly sync.md", "filters": TEXT})
    window_named("Export notes")
    press_return_until(lambda: answered(app), "the save chooser to answer")
    assert answer(app) == str(home / "Weekly sync.md")
