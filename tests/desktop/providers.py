"""The stand-in providers of the browser sign-in (Google and Microsoft over HTTPS with a test
authority, a plain-HTTP side for feeds and its admin calls), the headless browser that plays the
user's browser, and scripting the stand-in AI service's remote configuration."""
import json
import os
import subprocess
import sys
import urllib.request

import pytest

FIXTURES = os.path.join(os.path.dirname(__file__), "..", "fixtures")
HOSTS = ["accounts.google.com", "oauth2.googleapis.com", "www.googleapis.com", "openidconnect.googleapis.com",
         "login.microsoftonline.com", "graph.microsoft.com"]

BROWSER = """#!/bin/sh
exec chromium --headless --no-sandbox --disable-gpu --no-first-run --disable-background-networking --disable-sync --user-data-dir="{profile}" \\
  --ignore-certificate-errors --host-resolver-rules="{rules}" --dump-dom "$1" >> "{log}" 2>&1
"""


def make_certificate(folder):
    """A test authority and a certificate it signed for every stand-in host."""
    ca_key, ca, key, csr, cert = (os.path.join(folder, n) for n in ("ca.key", "ca.pem", "key.pem", "req.csr", "cert.pem"))
    run = lambda *a: subprocess.run(["openssl", *a], check=True, capture_output=True, timeout=60)
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", ca_key,
        "-out", ca, "-days", "2", "-subj", "/CN=Lettrick test authority")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-keyout", key, "-out", csr,
        "-subj", "/CN=stand-in")
    ext = os.path.join(folder, "san.ext")
    with open(ext, "w") as f:
        f.write("subjectAltName=" + ",".join(f"DNS:{h}" for h in HOSTS) + "\n")
    run("x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert, "-days", "2",
        "-extfile", ext)
    return ca, cert, key


@pytest.fixture
def providers(tmp_path):
    ca, cert, key = make_certificate(str(tmp_path))
    proc = subprocess.Popen([sys.executable, os.path.join(FIXTURES, "calendar_providers.py"), "--cert", cert,
                             "--key", key], stdout=subprocess.PIPE, text=True)
    ports = dict(proc.stdout.readline().split() for _ in range(2))

    class Providers:
        https = int(ports["https"])
        http = f"http://localhost:{ports['http']}"
        ca_file = ca

        @staticmethod
        def admin(path, body=None):
            data = None if body is None else json.dumps(body).encode()
            req = urllib.request.Request(f"http://127.0.0.1:{ports['http']}/__admin/{path}", data=data)
            with urllib.request.urlopen(req, timeout=20) as f:
                return json.load(f)

    yield Providers
    proc.terminate()
    proc.wait(10)


def script_config(ai_base, config):
    port = ai_base.rsplit(":", 1)[1]
    body = json.dumps({"path": "/v1/config", "method": "GET", "body": config}).encode()
    urllib.request.urlopen(urllib.request.Request(f"http://127.0.0.1:{port}/__admin/script", data=body), timeout=20)
