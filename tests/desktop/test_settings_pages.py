"""The appearance, dictation and local AI settings pages in the real program: their settings reach
the other windows at once, the mic switch and size move the real mic window, and the local AI page
works with stand-in tools on a test PATH."""
import os
import subprocess
import time

import pytest

from lettrick import READ_STORE_JS, have, wait_until, windows_of

pytestmark = pytest.mark.skipif(not have("xdotool"), reason="needs xdotool")

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
TOOLS = os.path.abspath(os.path.join(FIXTURES, "fake_cli"))
ARTIFACTS = os.path.join(os.path.dirname(__file__), "artifacts")
HINT = "Install whisper.cpp and place a Whisper model in Lettrick\u2019s local models folder."


def open_page(app, page, heading):
    app.js("main", "document.querySelector(`[data-page='${arguments[0]}']`).click()", page)
    wait_until(lambda: app.js("main", "const h = document.querySelector('h1'); return h && h.textContent") == heading,
               20, what=f"the {heading} page")


def click(app, selector, label="main"):
    app.js(label, "document.querySelector(arguments[0]).click()", selector)


def press(app, text, label="main"):
    """Clicks the enabled button whose text is `text`."""
    assert app.js(label, """
        const b = [...document.querySelectorAll('button')].find(b => b.textContent === arguments[0] && !b.disabled);
        if (b) b.click();
        return !!b;
    """, text), f"no enabled button {text!r}"


def choose(app, value, select="Installed CLI"):
    app.js("main", """
        const s = document.querySelector(`select[aria-label='${arguments[0]}']`);
        s.value = arguments[1];
        s.dispatchEvent(new Event('change', {bubbles: true}));
    """, select, value)


def pick(app, group, name):
    """Clicks the choice named `name` (its label or its text) in the radio group `group`."""
    assert app.js("main", """
        const g = document.querySelector(`[role=radiogroup][aria-label='${arguments[0]}']`);
        const r = g && [...g.querySelectorAll('[role=radio]')]
          .find(b => (b.getAttribute('aria-label') || b.textContent) === arguments[1]);
        if (r) r.click();
        return !!r;
    """, group, name), f"no choice {name!r} in {group!r}"


def root_of(app, label):
    r = app.js(label, """
        const r = document.documentElement, css = getComputedStyle(r);
        return {theme: r.getAttribute('data-theme'), accent: r.getAttribute('data-accent'),
                text: r.getAttribute('data-text'), paper: css.getPropertyValue('--paper').trim(),
                scale: css.getPropertyValue('--text-scale').trim()};
    """)
    r["scale"] = float(r["scale"])
    return r


def detail(app, title):
    return app.js("main", """
        const row = [...document.querySelectorAll('.row')]
          .find(r => r.querySelector('.row-title')?.textContent === arguments[0]);
        const d = row && row.querySelector('.row-detail');
        return d ? d.textContent : null;
    """, title)


def mic_window(app):
    found = [w for w in windows_of(app.pid()) if w["name"] == "Lettrick dictation"]
    return found[0] if found else None


def shoot(app, name):
    """A picture of the main window as X shows it."""
    os.makedirs(ARTIFACTS, exist_ok=True)
    main = next(w for w in windows_of(app.pid()) if w["name"] == "Lettrick" and w["mapped"])
    path = os.path.join(ARTIFACTS, f"{name}.png")
    subprocess.run(["import", "-window", str(main["id"]), path], check=True, timeout=30)
    return path


def test_appearance_reaches_the_assistant_and_mic_windows_at_once(app):
    open_page(app, "appearance", "Appearance")
    before = {label: root_of(app, label) for label in ("assistant", "mic")}
    for r in before.values():
        assert r["accent"] == "violet" and r["text"] == "default"

    pick(app, "Theme", "Dark")
    pick(app, "Accent colour", "Teal")
    pick(app, "Text size", "Large")
    for label in ("assistant", "mic", "main"):
        wait_until(lambda: root_of(app, label)["theme"] == "dark" and root_of(app, label)["accent"] == "teal"
                   and root_of(app, label)["text"] == "large", 20, what=f"the {label} window following")
        r = root_of(app, label)
        assert r["paper"] == "#15121e" and r["scale"] == 1.13
    time.sleep(0.5)
    shoot(app, "appearance-dark")

    pick(app, "Theme", "Light")
    pick(app, "Text size", "Small")
    for label in ("assistant", "mic"):
        wait_until(lambda: root_of(app, label)["theme"] == "light" and root_of(app, label)["scale"] == 0.93, 20,
                   what=f"the {label} window light")
        assert root_of(app, label)["paper"] == "#fbfaff"
    time.sleep(0.5)
    shoot(app, "appearance-light")


@pytest.mark.slow
def test_the_mic_switch_and_size_change_the_real_mic_window(app):
    # The start-up hand-over shows the mic (the switch is on by default).
    wait_until(lambda: (mic_window(app) or {}).get("mapped"), 20, what="the mic window shown at start")
    scale = app.plugin("window", "scale_factor", label="mic")
    open_page(app, "dictation", "Dictation")
    switch = "[role=switch][aria-label='Show the mic']"

    click(app, switch)
    wait_until(lambda: not mic_window(app)["mapped"], 20, what="the mic window hidden")
    assert app.stored("lettrick-settings")["showMic"] is False
    click(app, switch)
    wait_until(lambda: mic_window(app)["mapped"], 20, what="the mic window shown again")

    # The orb of each size plus its 12 pixel margin on every side.
    for size, orb in (("Large", 52), ("Medium", 40), ("Small", 32)):
        pick(app, "Mic size", size)
        side = (orb + 24) * scale
        wait_until(lambda: (mic_window(app)["width"], mic_window(app)["height"]) == (side, side), 20,
                   what=f"the mic window at {side}x{side}")

    # Reset brings a mic the user dragged away back to its declared place.
    m = mic_window(app)
    cx, cy = m["x"] + m["width"] // 2, m["y"] + m["height"] // 2
    subprocess.run(["xdotool", "mousemove", "--sync", str(cx), str(cy)], check=True, timeout=10)
    subprocess.run(["xdotool", "mousedown", "1"], check=True, timeout=10)
    try:
        for step in range(1, 16):
            subprocess.run(["xdotool", "mousemove", "--sync", str(cx + 2 * step * step), str(cy + 3 * step * step // 2)],
                           check=True, timeout=10)
    finally:
        subprocess.run(["xdotool", "mouseup", "1"], check=True, timeout=10)
    wait_until(lambda: app.stored("lettrick-settings").get("micPosition"),
               20, what="the dragged position saved")
    press(app, "Reset")
    wait_until(lambda: (mic_window(app)["x"], mic_window(app)["y"]) == (40 * scale, 120 * scale), 20,
               what="the mic window back at its declared place")
    shoot(app, "dictation-light")


@pytest.fixture
def local_tools(tmp_path):
    """A test PATH: the stand-in tools, a speech runtime, and a slow "claude" in front of them."""
    slow = tmp_path / "slow"
    slow.mkdir()
    pidfile = tmp_path / "slow.pid"
    (slow / "claude").write_text(
        "#!/bin/sh\n"
        'if [ "$1" = --version ]; then echo "slow claude 0.1"; exit 0; fi\n'
        f'echo $$ > "{pidfile}"\n'
        "exec sleep 600\n")
    (slow / "claude").chmod(0o755)
    runtime = tmp_path / "runtime"
    runtime.mkdir()
    (runtime / "whisper-cli").write_text("#!/bin/sh\nexit 0\n")
    (runtime / "whisper-cli").chmod(0o755)
    return {"fast": f"{TOOLS}:{runtime}:{os.environ['PATH']}", "slow": f"{slow}:{TOOLS}:{os.environ['PATH']}",
            "pidfile": pidfile, "runtime": str(runtime / "whisper-cli")}


def test_local_ai_finds_chooses_and_tests_stand_in_tools(start_app, local_tools):
    app = start_app(env={"PATH": local_tools["fast"]})
    models = os.path.join(app.home, ".local", "share", "com.lettrick.desktop", "models")
    open_page(app, "local-ai", "Local AI")
    wait_until(lambda: detail(app, "Scan this computer") == "4 supported CLI(s) found", 30, what="the scan")
    assert detail(app, "Local Whisper status") == HINT
    rows = app.js("main", """
        const s = [...document.querySelectorAll('section')].find(g => g.querySelector('h2')?.textContent === 'Detected commands');
        return [...s.querySelectorAll('.row')].map(r => [r.querySelector('.row-title').textContent,
                                                         r.querySelector('.row-detail').textContent,
                                                         r.querySelector('.pill').textContent]);
    """)
    assert rows == [[name, os.path.join(TOOLS, cmd), "Installed"] for name, cmd in
                    (("Claude Code", "claude"), ("Codex CLI", "codex"), ("Gemini CLI", "gemini"),
                     ("OpenCode", "opencode"))]

    # Choosing a tool (as the select does) switches to local mode in the same update.
    choose(app, "codex")
    wait_until(lambda: detail(app, "Installed CLI") == "codex 1.2.3 (fake)", 20, what="the chosen tool's version")
    stored = app.stored("lettrick-settings")
    assert (stored["localCliProvider"], stored["aiMode"]) == ("codex", "local-cli")
    press(app, "Test")
    wait_until(lambda: detail(app, "Test connection") == "Connected locally.", 60, what="the test")

    # A model in the local models folder makes the speech runtime ready at the next scan.
    os.makedirs(models, exist_ok=True)
    open(os.path.join(models, "ggml-small.bin"), "wb").close()
    assert app.call("detect_local_whisper")["runtimePath"] == local_tools["runtime"]
    press(app, "Scan again")
    wait_until(lambda: detail(app, "Local Whisper status") == "Ready for local transcription", 30,
               what="the speech runtime ready")
    app.js("main", "[...document.querySelectorAll('.row-title')].find(t => t.textContent === 'Local Whisper status')"
                   ".scrollIntoView({block: 'center'})")
    time.sleep(0.5)
    shoot(app, "local-ai-light")


# The test build's own run limit for local tools (the program's is two minutes, see the unit tests);
# long enough for every window to answer while the slow tool runs.
CLI_LIMIT_S = 30


@pytest.mark.slow
def test_a_tool_past_the_time_limit_leaves_every_window_responsive(start_app, local_tools):
    app = start_app(env={"PATH": local_tools["slow"], "LETTRICK_TEST_CLI_LIMIT_MS": str(CLI_LIMIT_S * 1000)})
    open_page(app, "local-ai", "Local AI")
    wait_until(lambda: detail(app, "Scan this computer") == "4 supported CLI(s) found", 30, what="the scan")
    choose(app, "claude")
    wait_until(lambda: detail(app, "Installed CLI") == "slow claude 0.1", 20, what="the slow tool chosen")
    started = time.monotonic()
    press(app, "Test")
    wait_until(lambda: detail(app, "Test connection") == "Testing\u2026", 20, what="the test running")
    wait_until(local_tools["pidfile"].exists, 20, what="the slow tool started")
    tool = int(local_tools["pidfile"].read_text())

    # Meanwhile every window answers: pages run scripts, commands come back, windows show and hide,
    # and a setting saved in one window reaches the others.
    for label in ("main", "assistant", "mic", "clipboard"):
        assert app.js(label, "return document.readyState") == "complete"
    assert app.call("open_window", {"label": "assistant"}) is None
    wait_until(lambda: any(w["mapped"] for w in windows_of(app.pid()) if w["name"] == "Lettrick assistant"), 20,
               what="the assistant shown while the tool runs")
    assert app.plugin("window", "hide", {"label": "assistant"}) is None
    app.js("assistant", "const readStore = " + READ_STORE_JS + ";" + """
        const s = JSON.parse(readStore('lettrick-settings') || '{}');
        localStorage.setItem('lettrick-settings', JSON.stringify({...s, theme: 'dark'}));
    """)
    wait_until(lambda: root_of(app, "mic")["theme"] == "dark" and root_of(app, "main")["theme"] == "dark", 20,
               what="the other windows dark while the tool runs")
    assert detail(app, "Test connection") == "Testing\u2026"
    assert os.path.exists(f"/proc/{tool}")
    shoot(app, "local-ai-testing-dark")

    wait_until(lambda: detail(app, "Test connection") == "The local CLI took longer than 2 minutes", CLI_LIMIT_S + 60,
               interval=0.5, what="the time limit", seen=lambda: detail(app, "Test connection"))
    assert time.monotonic() - started >= CLI_LIMIT_S - 1
    wait_until(lambda: not os.path.exists(f"/proc/{tool}") or open(f"/proc/{tool}/stat").read().split(") ")[1][0]
               == "Z", 20, what="the slow tool ended")
    shoot(app, "local-ai-timeout-dark")
