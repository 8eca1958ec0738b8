"""scripts/with-desktop itself: the keyring it starts is its own child, gone when it ends."""
import os
import subprocess

SCRIPT = os.path.join(os.path.dirname(__file__), "..", "..", "scripts", "with-desktop")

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
