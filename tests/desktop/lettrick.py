"""Drives the real program inside the private desktop of scripts/with-desktop.

`Lettrick.start()` launches the program through WebKitWebDriver (the program honours
`--automation`), so a test can run scripts in any of its windows' pages, call commands and
plug-ins the way a page does, and watch the events a page receives. `Lettrick.start(automation=False)`
runs it as a user would, without a driver.
"""
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request

BIN = os.environ.get("LETTRICK_BIN", os.path.join(os.path.dirname(__file__), "..", "..", "build", "lettrick"))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_until(predicate, timeout=20.0, interval=0.05, what="condition", seen=None):
    """Polls `predicate` until it returns a truthy value; raises after `timeout` seconds, saying what
    it waited for and what it saw: `seen()` when given, else the predicate's last value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            message = f"timed out after {timeout:g} s waiting for {what}"
            try:
                saw = seen() if seen else (None if value is None or isinstance(value, bool) else value)
            except Exception as e:  # what it saw must not hide the timeout
                saw = f"(could not tell: {e})"
            if saw is not None:
                text = saw if isinstance(saw, str) else repr(saw)
                message += f"; saw {text[-1500:]}"
            raise AssertionError(message)
        time.sleep(interval)


# A page script's read of a small store: a value a script just left in local storage (the page
# moves it over at its next read), else the page's copy of the store files.
READ_STORE_JS = "(k) => localStorage.getItem(k) ?? (window.__LETTRICK_STORES__ || {})[k] ?? null"


class CallError(Exception):
    """A page call that was rejected; the message is the rejection text."""


class WebDriver:
    def __init__(self, log_path, env):
        self.port = free_port()
        self.log = open(log_path, "ab")
        self.proc = subprocess.Popen(["WebKitWebDriver", f"--port={self.port}"], stdout=self.log,
                                     stderr=subprocess.STDOUT, env=env, start_new_session=True)
        wait_until(self._listening, what="WebKitWebDriver")
        self.session = None

    def _listening(self):
        try:
            socket.create_connection(("127.0.0.1", self.port), 0.2).close()
            return True
        except OSError:
            return False

    def request(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(f"http://127.0.0.1:{self.port}{path}", data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(req, timeout=timeout) as f:
                answer = json.load(f)
        except urllib.error.HTTPError as e:
            answer = json.load(e)
            raise AssertionError(f"WebDriver {method} {path}: {answer}")
        return answer["value"]

    def s(self, method, path, body=None, timeout=60):
        return self.request(method, f"/session/{self.session}{path}", body, timeout)

    def stop(self):
        if self.session:
            try:
                self.request("DELETE", f"/session/{self.session}", timeout=20)
            except Exception:
                pass
            self.session = None
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()
        self.log.close()


def ended(pid, timeout=20):
    """Waits for a process to end; kills it (by its pid) when it lingers."""
    def gone():
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            return True
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split(") ")[1][0] == "Z"
        except FileNotFoundError:
            return True
    try:
        wait_until(gone, timeout, what=f"process {pid} to end")
    except AssertionError:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            return
        wait_until(gone, 10, what=f"process {pid} to be killed")


class Lettrick:
    """One running program with its own HOME and XDG folders."""

    def __init__(self, home, env, automation, args, program=None):
        program = os.path.abspath(program or BIN)
        self.home = home
        self.env = env
        self.automation = automation
        self.log_path = os.path.join(home, "lettrick.log")
        self.driver = None
        self.proc = None
        self._handles = {}
        self._current = None
        if automation:
            self.driver = WebDriver(self.log_path, env)
            caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {
                "binary": program, "args": ["--automation", *args]}}}}
            self.driver.session = self.driver.request("POST", "/session", caps, timeout=60)["sessionId"]
            self.driver.s("POST", "/timeouts", {"script": 30000})
        else:
            log = open(self.log_path, "ab")
            self.proc = subprocess.Popen([program, *args], stdout=log, stderr=subprocess.STDOUT,
                                         env=env, start_new_session=True)
            log.close()

    @classmethod
    def start(cls, automation=True, args=(), env=None, home=None, onboarded=True, program=None):
        """`program`: the executable to start, by default the one under test (LETTRICK_BIN)."""
        home = home or tempfile.mkdtemp(prefix="lettrick-test-", dir=os.environ.get("LETTRICK_DESKTOP_DIR"))
        e = dict(os.environ)
        e.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_DATA_HOME": os.path.join(home, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(home, ".cache"),
            "LETTRICK_TRACE": "1",
        })
        for d in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"):
            os.makedirs(e[d], exist_ok=True)
        os.makedirs(os.path.join(home, "Downloads"), exist_ok=True)
        e.update(env or {})
        app = cls(home, e, automation, list(args), program)
        app.wait_pages_loaded()
        if automation and onboarded:
            app.finish_onboarding()
        return app

    def finish_onboarding(self):
        """Marks the welcome card finished, as a user past the first start has, and waits for the shell."""
        # Repeated until the shell shows: the page may still be starting when the first call lands.
        wait_until(lambda: self.js("main", "if (localStorage.getItem('lettrick-onboarding-complete') !== 'yes') {"
                                           " localStorage.setItem('lettrick-onboarding-complete', 'yes'); }"
                                           " window.dispatchEvent(new Event('lettrick-onboarding-complete-changed'));"
                                           " return !!document.querySelector('.shell')"),
                   30, interval=0.2, what="the main window's shell")

    # ---- the process
    def log(self):
        with open(self.log_path, "r", errors="replace") as f:
            return f.read()

    def wait_log(self, text, timeout=20):
        return wait_until(lambda: text in self.log(), timeout, what=f"log line {text!r}",
                          seen=lambda: "the log ending\n" + self.log()[-1200:])

    def wait_pages_loaded(self, timeout=30):
        self.wait_log("lettrick-trace: all-pages-loaded", timeout)

    def pid(self):
        if self.proc:
            return self.proc.pid
        out = subprocess.run(["pgrep", "-P", str(self.driver.proc.pid), "-x", "lettrick"], capture_output=True,
                             text=True).stdout.split()
        return int(out[0]) if out else None

    def alive(self):
        pid = self.pid()
        if pid is None:
            return False
        try:
            with open(f"/proc/{pid}/stat") as f:
                return f.read().split(") ")[1][0] != "Z"
        except FileNotFoundError:
            return False

    def wait_exit(self, timeout=20):
        if self.proc:
            return self.proc.wait(timeout)
        pid = self.pid()
        wait_until(lambda: not self.alive(), timeout, what="the program to end")
        return pid

    def stop(self):
        """Stops the program and waits until it is gone, so it holds no grab the next test needs."""
        pid = self.pid() if self.driver else None
        if self.driver:
            self.driver.stop()
        if self.proc and self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if pid:
            ended(pid)

    # ---- pages
    def window(self, label):
        """Makes the page of window `label` the target of the next scripts."""
        if label == self._current:
            return
        if label not in self._handles:
            self._handles = {}
            for h in self.driver.s("GET", "/window/handles"):
                self.driver.s("POST", "/window", {"handle": h})
                url = self.driver.s("GET", "/url")
                frag = url.split("#", 1)[1] if "#" in url else "main"
                self._handles[frag] = h
        self.driver.s("POST", "/window", {"handle": self._handles[label]})
        self._current = label

    def js(self, label, script, *args):
        """Runs a synchronous script body in the page of window `label` and returns its value."""
        self.window(label)
        return self.driver.s("POST", "/execute/sync", {"script": script, "args": list(args)})

    def js_async(self, label, script, *args):
        """Runs an async function body (may `await`); its return value comes back."""
        self.window(label)
        wrapped = ("const done = arguments[arguments.length - 1];"
                   "(async (...args) => {" + script + "})(...Array.from(arguments).slice(0, -1))"
                   ".then(v => done({ok: true, value: v === undefined ? null : v}),"
                   " e => done({ok: false, error: typeof e === 'string' ? e : String(e && e.message || e)}));")
        r = self.driver.s("POST", "/execute/async", {"script": wrapped, "args": list(args)}, timeout=90)
        if not r["ok"]:
            raise CallError(r["error"])
        return r["value"]

    def _call(self, label, path, body):
        return self.js_async(label, """
            const [path, body] = args;
            const r = await fetch(path, {method: 'POST', body: JSON.stringify(body)});
            const type = r.headers.get('content-type') || '';
            if (r.status !== 200) throw await r.text();
            if (type.startsWith('application/octet-stream'))
              return {bytes: Array.from(new Uint8Array(await r.arrayBuffer()))};
            return await r.json();
        """, path, body)

    def call(self, command, args=None, label="main"):
        """Calls an application command as the page of `label` does; raises CallError on rejection."""
        return self._call(label, f"/__ipc/{command}", args or {})

    def plugin(self, module, command, args=None, label="main"):
        return self._call(label, f"/__plugin/{module}/{command}", args or {})

    # The stores the pages keep in IndexedDB; the others are files the shell hands each page.
    LARGE_STORES = ("lettrick-meetings", "lettrick-events")

    def stored_text(self, key, label="main"):
        """A small store's text as the page of `label` has it (None when absent)."""
        return self.js(label, "const readStore = " + READ_STORE_JS + "; return readStore(arguments[0])", key)

    def store_files(self):
        """Key -> text of the small stores' files on disk."""
        folder = os.path.join(self.home, ".local", "share", "com.lettrick.desktop", "stores")
        out = {}
        for name in os.listdir(folder) if os.path.isdir(folder) else []:
            with open(os.path.join(folder, name), encoding="utf-8") as f:
                out[name] = f.read()
        return out

    def stored(self, key, label="main"):
        """A stored value (None when absent), read where the pages keep it."""
        if key not in self.LARGE_STORES:
            return json.loads(self.stored_text(key, label) or "null")
        return self.js_async(label, """
            const [key] = args;
            const old = localStorage.getItem(key);
            if (old !== null) return JSON.parse(old);  // not yet taken over by the page
            const db = await new Promise((ok, fail) => {
              const r = indexedDB.open('lettrick');
              r.onsuccess = () => ok(r.result);
              r.onerror = () => fail(String(r.error));
            });
            if (!db.objectStoreNames.contains('stores')) return null;
            return await new Promise((ok, fail) => {
              const g = db.transaction('stores', 'readonly').objectStore('stores').get(key);
              g.onsuccess = () => ok(g.result === undefined ? null : g.result);
              g.onerror = () => fail(String(g.error));
            });
        """, key)

    def put_stored(self, key, value, label="main"):
        """Writes a large store where the pages keep it (IndexedDB); the main page reads it at start."""
        assert key in self.LARGE_STORES
        self.js_async(label, """
            const db = await new Promise((ok, fail) => {
              const r = indexedDB.open('lettrick', 1);
              r.onupgradeneeded = () => r.result.createObjectStore('stores');
              r.onsuccess = () => ok(r.result);
              r.onerror = () => fail(String(r.error));
            });
            const tx = db.transaction('stores', 'readwrite');
            tx.objectStore('stores').put(args[1], args[0]);
            await new Promise((ok, fail) => { tx.oncomplete = ok; tx.onerror = () => fail(String(tx.error)); });
            db.close();
        """, key, value)

    def reload(self, label="main"):
        """Loads the page of `label` again and waits for the new document's view."""
        self.js(label, "window.__before = true; location.reload(); return null")
        wait_until(lambda: self.js(label, "return !window.__before && document.readyState === 'complete'"
                                          " && !!document.querySelector('[data-page], [data-view]')"),
                   30, what=f"the {label} page to load again")

    def record_events(self, label, *names):
        """Starts recording the named events in the page of `label` (read them with `events`)."""
        self.js(label, """
            window.__recorded = window.__recorded || [];
            if (!window.__recorderInstalled) {
              window.__recorderInstalled = true;
              const prev = window.__lettrickEvent;
              window.__lettrickEvent = (name, payload) => {
                window.__recorded.push({name, payload});
                if (prev) prev(name, payload);
              };
            }
        """)

    def events(self, label, name=None):
        got = self.js(label, "return window.__recorded || []")
        return [e for e in got if name is None or e["name"] == name]

    def wait_event(self, label, name, timeout=20):
        return wait_until(lambda: self.events(label, name), timeout, what=f"event {name} in {label}",
                          seen=lambda: "events: " + (", ".join(e["name"] for e in self.events(label)) or "none"))


# ---- X11 helpers
def x(*args, timeout=10, check=True):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout, check=check).stdout.strip()


def windows_of(pid):
    """The named (top-level) X windows of a process with their names, mapped state and geometry."""
    ids = x("xdotool", "search", "--pid", str(pid), "--name", ".*", check=False).split()
    out = []
    for wid in ids:
        info = x("xwininfo", "-id", wid, check=False)
        fields = {}
        for line in info.splitlines():
            line = line.strip()
            if ":" in line:
                k, v = line.split(":", 1)
                fields[k.strip()] = v.strip()
        name = x("xdotool", "getwindowname", wid, check=False)
        if not name:
            continue
        out.append({"id": int(wid), "name": name, "mapped": fields.get("Map State") == "IsViewable",
                    "width": int(fields.get("Width", 0)), "height": int(fields.get("Height", 0)),
                    "x": int(fields.get("Absolute upper-left X", 0)), "y": int(fields.get("Absolute upper-left Y", 0))})
    return out


def have(program):
    return shutil.which(program) is not None
