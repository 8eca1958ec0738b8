"""Local AI tools through the real program: stand-in tools on a test PATH, started as real processes."""
import os
import signal

import pytest

from lettrick import CallError, wait_until

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")

TOOLS = os.path.abspath(os.path.join(FIXTURES, "fake_cli"))


@pytest.fixture
def tools_app(start_app):
    return start_app(env={"PATH": TOOLS + ":" + os.environ["PATH"]})


def test_detection_lists_the_four_tools_in_order(tools_app, start_app):
    rows = tools_app.call("detect_local_clis")
    assert [r["id"] for r in rows] == ["claude", "codex", "gemini", "opencode"]
    assert [r["name"] for r in rows] == ["Claude Code", "Codex CLI", "Gemini CLI", "OpenCode"]
    for r in rows:
        assert r["command"] == r["id"]
        assert r["path"] == os.path.join(TOOLS, r["id"])
        assert r["version"] == r["id"] + " 1.2.3 (fake)"

    bare = start_app(env={"PATH": "/usr/bin:/bin"})
    assert all(r["path"] is None and r["version"] is None for r in bare.call("detect_local_clis"))
    with pytest.raises(CallError) as e:
        bare.call("run_local_cli", {"provider": "claude", "prompt": "hi"})
    assert str(e.value) == "claude is not installed or is not on PATH"


def test_prompt_is_one_argument_never_run_by_a_shell(tools_app, tmp_path):
    marker = tmp_path / "X"
    prompt = f'$(touch {marker}) "q" & ; `touch {marker}`'
    answer = tools_app.call("run_local_cli", {"provider": "codex", "prompt": prompt})
    assert answer == f"argc=3\n[exec]\n[--skip-git-repo-check]\n[{prompt}]\nfolder: empty"
    assert not marker.exists()


def test_large_answers_arrive_whole_and_errors_come_from_stderr(tools_app):
    big = tools_app.call("run_local_cli", {"provider": "claude", "prompt": "BIG"})
    assert big == "a" * 1048576
    with pytest.raises(CallError) as e:
        tools_app.call("run_local_cli", {"provider": "gemini", "prompt": "FAIL now"})
    assert str(e.value) == "quota exceeded: try later"
    with pytest.raises(CallError) as e:
        tools_app.call("run_local_cli", {"provider": "opencode", "prompt": "   \n"})
    assert str(e.value) == "There is no text to send to the local CLI"


def test_tools_get_the_environment_the_program_was_started_with(start_app):
    # What the program sets for itself while it opens the display stays out of what it starts.
    app = start_app(env={"PATH": TOOLS + ":" + os.environ["PATH"], "LETTRICK_PROBE": "kept"})
    assert app.call("run_local_cli", {"provider": "claude", "prompt": "ENV GDK_GL LETTRICK_PROBE"}) == \
        "GDK_GL=\nLETTRICK_PROBE=kept"


def test_other_commands_are_served_while_a_tool_runs(tools_app, tmp_path):
    # The tool waits for a file that the test makes only after another command has answered.
    go = tmp_path / "go"
    tools_app.js("main", """
        window.__order = [];
        window.__tool = fetch('/__ipc/run_local_cli', {method: 'POST',
            body: JSON.stringify({provider: 'claude', prompt: arguments[0]})})
          .then(r => r.json()).then(v => window.__order.push(v));
    """, f"WAITFOR {go}")
    assert tools_app.call("mac_calendar_status") == "unsupported"
    assert tools_app.js("main", "return window.__order") == []
    go.touch()
    assert tools_app.js_async("main", "await window.__tool; return window.__order") == ["answer after waiting"]


def process_gone(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().split(") ")[1][0] == "Z"
    except FileNotFoundError:
        return True


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGHUP])
def test_a_tool_still_running_ends_with_the_program(start_app, tmp_path, sig):
    pidfile = tmp_path / "child.pid"
    app = start_app(env={"PATH": TOOLS + ":" + os.environ["PATH"], "FAKE_CLI_PIDFILE": str(pidfile)})
    # The tool starts a child of its own and waits for it; the call is left running.
    app.js("main", "fetch('/__ipc/run_local_cli', {method: 'POST', body: JSON.stringify({provider: 'claude', "
                   "prompt: 'SLEEP'})})")
    wait_until(lambda: pidfile.exists() and pidfile.read_text().strip(), 20, what="the tool's child")
    child = int(pidfile.read_text())
    pid = app.pid()
    os.kill(pid, sig)  # as when the session ends
    wait_until(lambda: process_gone(pid), 20, what="the program to end")
    wait_until(lambda: process_gone(child), 10, what="the tool's child to end")
