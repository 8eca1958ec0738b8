"""The set-up scripts: what `make run` and `make test` install, and the private desktop's keyring."""
import os
import shutil
import subprocess

ROOT = os.path.join(os.path.dirname(__file__), "..", "..")
SCRIPT = os.path.join(ROOT, "scripts", "with-desktop")
TEST_TOOLS = {"xvfb", "openbox", "pulseaudio", "gnome-keyring", "chromium", "mousepad", "sox", "ffmpeg", "espeak-ng",
              "webkit2gtk-driver", "python3-pytest", "python3-pytest-xdist", "desktop-file-utils"}


def packages_asked_for(tmp_path, *args):
    """The packages install-deps asks apt-get for when none is installed (apt-get and dpkg-query
    are stand-ins; a copy of the script without the front end skips npm)."""
    (tmp_path / "scripts").mkdir(parents=True)
    shutil.copy(os.path.join(ROOT, "scripts", "install-deps"), tmp_path / "scripts")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "apt.log"
    (bin_dir / "dpkg-query").write_text("#!/bin/sh\nexit 1\n")
    (bin_dir / "apt-get").write_text(f'#!/bin/sh\necho "$@" >> "{log}"\n')
    for tool in ("dpkg-query", "apt-get"):
        (bin_dir / tool).chmod(0o755)
    env = dict(os.environ, PATH=f"{bin_dir}:{os.environ['PATH']}")
    subprocess.run(["bash", str(tmp_path / "scripts" / "install-deps"), *args], env=env, check=True, timeout=60,
                   capture_output=True)
    install = [line for line in log.read_text().splitlines() if " install " in f" {line} "]
    return set(install[0].split()) if install else set()


def test_make_run_installs_what_building_needs_and_make_test_the_rest(tmp_path):
    run = subprocess.run(["make", "-n", "-C", ROOT, "run"], capture_output=True, text=True, timeout=60).stdout
    assert "scripts/install-deps --build-only" in run
    assert not [line for line in run.splitlines() if line.strip().endswith("scripts/install-deps")]
    test = subprocess.run(["make", "-n", "-C", ROOT, "test"], capture_output=True, text=True, timeout=60).stdout
    assert [line for line in test.splitlines() if line.strip().endswith("scripts/install-deps")]

    build_only = packages_asked_for(tmp_path / "build", "--build-only")
    assert {"libgtk-3-dev", "libwebkit2gtk-4.1-dev", "cmake"} <= build_only
    assert not build_only & TEST_TOOLS
    everything = packages_asked_for(tmp_path / "all")
    assert TEST_TOOLS <= everything and build_only <= everything

OWNER_PID = ("gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus "
             "--method org.freedesktop.DBus.GetConnectionUnixProcessID org.freedesktop.secrets")


def test_the_keyring_is_its_own_child_and_stopped_by_its_pid():
    # A nested desktop; its command reports the keyring's pid and that process's parent.
    probe = OWNER_PID + """ | { read -r out; pid=${out#*uint32 }; pid=${pid%%,*}; echo "$pid $(cut -d' ' -f4 /proc/$pid/stat)"; }"""
    proc = subprocess.Popen([SCRIPT, "--keyring", "--", "sh", "-c", probe], stdout=subprocess.PIPE, text=True)
    out, _ = proc.communicate(timeout=120)
    assert proc.returncode == 0
    keyring, parent = (int(v) for v in out.split()[-2:])
    assert parent == proc.pid, "the keyring daemon is not with-desktop's own child"
    assert not os.path.exists(f"/proc/{keyring}") or open(f"/proc/{keyring}/stat").read().split(") ")[1][0] == "Z"
