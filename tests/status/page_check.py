#!/usr/bin/env python3
"""Loads qx_status's page in a real headless chromium (through chromedriver
and the plain WebDriver protocol) and checks what a person sees.

page_check.py URL OUTDIR: expects server "sim" up, server "tcp" up with link
tcp/0 up and tcp/1 down; saves OUTDIR/status_before.png; prints "STOP THE PLC"
and waits until the page shows tcp/0 down; saves OUTDIR/status_after.png.
Exit status 0 good, 1 a check failed, 77 chromium or chromedriver missing."""
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import base64

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
DRIVER = shutil.which("chromedriver") or "/usr/bin/chromedriver"


def skip(why):
    print("SKIP: " + why)
    sys.exit(77)


def fail(why):
    print("FAIL: " + why)
    sys.exit(1)


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


class Driver:
    def __init__(self, port):
        self.base = "http://127.0.0.1:%d" % port
        self.session = None

    def call(self, method, path, body=None, timeout=60):
        data = None if body is None else json.dumps(body).encode()
        req = urllib.request.Request(self.base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(req, timeout=timeout) as r:
            return json.loads(r.read().decode() or "{}").get("value")

    def s(self, method, path, body=None):
        return self.call(method, "/session/%s%s" % (self.session, path), body)

    def script(self, code):
        return self.s("POST", "/execute/sync", {"script": code, "args": []})

    def wait_for(self, code, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.script(code):
                return True
            time.sleep(0.2)
        return False

    def screenshot(self, path):
        png = base64.b64decode(self.s("GET", "/screenshot"))
        with open(path, "wb") as f:
            f.write(png)
        print("screenshot " + path)


STATES = """return Array.from(document.querySelectorAll('[data-server],[data-link]')).map(
  e => [e.dataset.server || e.dataset.link, e.dataset.state, e.innerText]);"""


def main():
    url, out = sys.argv[1], sys.argv[2]
    if not os.access(CHROMIUM, os.X_OK) or not os.access(DRIVER, os.X_OK):
        skip("chromium and chromium-driver are needed (scripts/setup.sh installs them)")
    os.makedirs(out, exist_ok=True)
    profile = tempfile.mkdtemp(prefix="qx_status_chromium.")
    port = free_port()
    log = open(os.path.join(out, "chromedriver.log"), "w")
    drv = subprocess.Popen([DRIVER, "--port=%d" % port, "--allowed-ips=127.0.0.1"],
                           stdout=log, stderr=subprocess.STDOUT)
    d = Driver(port)
    try:
        for _ in range(200):
            try:
                d.call("GET", "/status", timeout=2)
                break
            except OSError:
                time.sleep(0.05)
        args = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update", "--disable-sync",
                "--user-data-dir=" + profile, "--window-size=412,915"]
        if os.geteuid() == 0:
            args.append("--no-sandbox")
        caps = {"capabilities": {"alwaysMatch": {"goog:chromeOptions": {"binary": CHROMIUM, "args": args}}}}
        r = d.call("POST", "/session", caps, timeout=120)
        d.session = r["sessionId"]
        d.s("POST", "/url", {"url": url})
        if not d.wait_for("return document.body.dataset.loaded === '1';", 60):
            fail("the page never showed figures")
        ok = d.wait_for("""const s = Array.from(document.querySelectorAll('[data-link]'));
            return s.length === 2;""", 60)
        states = {k: (st, text) for k, st, text in d.script(STATES)}
        print(json.dumps(states, indent=1))
        want = {"sim": "up", "tcp": "up", "tcp/0": "up", "tcp/1": "down"}
        for k, st in want.items():
            if k not in states or states[k][0] != st:
                fail("%s should be %s: %r" % (k, st, states.get(k)))
            # Never colour alone: the state is written out too.
            if st.upper() not in states[k][1]:
                fail("%s shows no word %s" % (k, st.upper()))
        if "up since" not in states["sim"][1] or "never connected" not in states["tcp/1"][1]:
            fail("since-texts missing: %r" % (states["sim"][1],))
        if not ok:
            fail("the links never appeared")
        d.screenshot(os.path.join(out, "status_before.png"))
        print("STOP THE PLC", flush=True)
        if not d.wait_for("""const e = document.querySelector('[data-link="tcp/0"]');
            return e && e.dataset.state === 'down';""", 90):
            fail("the page never showed the stopped PLC down")
        d.screenshot(os.path.join(out, "status_after.png"))
        print("page good", flush=True)
    finally:
        try:
            if d.session:
                d.call("DELETE", "/session/" + d.session, timeout=30)
        except OSError:
            pass
        drv.terminate()
        try:
            drv.wait(20)
        except subprocess.TimeoutExpired:
            drv.kill()
        shutil.rmtree(profile, ignore_errors=True)


main()
