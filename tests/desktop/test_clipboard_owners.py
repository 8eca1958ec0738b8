"""The clipboard history against owners that misbehave and history files that are not what they
should be, in the real program: only real texts are kept, large and endless transfers are left
out with the memory they would take, and the program always starts and keeps answering."""
import json
import os
import tempfile
import time

import pytest

from apps import Clip, ClipOwner, private_mb
from lettrick import have, wait_until

pytestmark = pytest.mark.skipif(not have("xclip"), reason="needs xclip")

BOUND = 256 * 1024  # the longest text the history keeps
MB = 1024 * 1024


def history_path(home):
    return os.path.join(home, ".local", "share", "com.lettrick.desktop", "clipboard-history.json")


def listed(app):
    return [i["text"] for i in app.call("clipboard_list")]


def answers(app):
    """Every window's page runs a script and the native side answers a command."""
    for label in ("main", "assistant", "mic", "clipboard"):
        assert app.js(label, "return 1 + 1") == 2
    assert isinstance(app.call("clipboard_list"), list)


@pytest.fixture
def owners():
    made = []

    def make(text, *options):
        made.append(ClipOwner(text, options=options) if options else Clip(text))
        return made[-1]

    yield make
    for o in made:
        o.stop()


def copy_listed(app, owners, text):
    owners(text)
    wait_until(lambda: listed(app)[:1] == [text], 15, what=f"{text!r} listed")


def test_misbehaving_owners_leave_only_their_real_texts(app, owners, tmp_path):
    copied = set()
    cases = [
        # options, what the history may hold of the owner's text afterwards
        (("--late", "1500"), "maybe"),  # a busy owner: its text or nothing
        (("--ignore-first-text",), "listed"),  # a lost answer is asked again
        (("--only-image",), "absent"),
        (("--wrong-type",), "absent"),
    ]
    for options, outcome in cases:
        text = f"real text of an owner with {' '.join(options)}"
        copied.add(text)
        owners(text, *options)
        if outcome == "listed":
            wait_until(lambda: listed(app)[:1] == [text], 15, what=f"the text of {options} listed")
        else:
            time.sleep(3)  # a few of the watcher's cycles
            if outcome == "absent":
                assert text not in listed(app)
        # The next ordinary copy is listed whatever the owner before did.
        ordinary = f"an ordinary copy after {' '.join(options)}"
        copied.add(ordinary)
        copy_listed(app, owners, ordinary)

    texts = listed(app)
    assert set(texts) <= copied, f"foreign texts listed: {set(texts) - copied}"
    with open(history_path(app.home)) as f:
        assert {i["text"] for i in json.load(f)} <= copied


def test_large_and_endless_copies_are_left_out_in_bounded_memory(app, owners):
    copy_listed(app, owners, "before the large copies")
    pid = app.pid()
    base = private_mb(pid)

    owners("forty megabytes ", "--size", str(40 * MB))
    time.sleep(3)
    answers(app)
    assert listed(app)[:1] == ["before the large copies"]
    assert private_mb(pid) < base + 50

    owners("endless ", "--endless-incr")
    time.sleep(6)  # beyond the bound of a whole read
    answers(app)
    assert listed(app)[:1] == ["before the large copies"]
    assert private_mb(pid) < base + 50

    # Just under the bound it is kept, whole; then an ordinary copy.
    owners("n", "--size", str(BOUND - 1))
    wait_until(lambda: len(listed(app)[0]) == BOUND - 1, 15, what="the copy under the bound listed")
    assert listed(app)[0] == "n" * (BOUND - 1)
    copy_listed(app, owners, "after the large copies")
    assert private_mb(pid) < base + 50


def item(i, text):
    return {"id": i, "text": text, "createdAt": i, "pinned": False}


def write_huge(path):
    """100,000 items, about 100 MB."""
    with open(path, "w") as f:
        f.write("[")
        for i in range(100_000):
            f.write(("," if i else "") + json.dumps(item(i, f"item {i} " + "w" * 1000)))
        f.write("]")


def write_two_large(path):
    with open(path, "w") as f:
        json.dump([item(1, "a" * (50 * MB)), item(2, "small one"), item(3, "b" * (50 * MB))], f)


@pytest.mark.parametrize("kind", ["huge", "two-large", "fifo", "folder"])
def test_a_hostile_history_file_never_stops_the_start(start_app, owners, kind):
    home = tempfile.mkdtemp(prefix="lettrick-test-", dir=os.environ.get("LETTRICK_DESKTOP_DIR"))
    path = history_path(home)
    os.makedirs(os.path.dirname(path), mode=0o700)
    if kind == "huge":
        write_huge(path)
    elif kind == "two-large":
        write_two_large(path)
    elif kind == "fifo":
        os.mkfifo(path, 0o600)
    else:
        os.makedirs(os.path.join(path, "inside"))

    app = start_app(home=home)
    pid = app.pid()
    answers(app)
    texts = listed(app) if kind in ("fifo", "folder") else wait_until(lambda: listed(app), 15,
                                                                          what="the history loaded")
    if kind == "huge":
        assert len(texts) == 100 and texts[0].startswith("item 0 ")
    elif kind == "two-large":
        assert texts == ["small one"]
    else:
        assert texts == []
    print(f"{kind}: {private_mb(pid):.0f} MB private")
    assert private_mb(pid) < 300

    copy_listed(app, owners, f"a copy after the {kind} file")
    answers(app)
    # The file is the history again; what was at its path is kept aside.
    wait_until(lambda: os.path.isfile(path) and f"a copy after the {kind} file" in open(path).read(), 15,
               what="the history saved")
    if kind in ("fifo", "folder"):
        assert os.path.exists(path + ".unreadable")

