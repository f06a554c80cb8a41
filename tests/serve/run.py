#!/usr/bin/env python3
"""End-to-end checks of `vantrel-dev serve` with a plain HTTP client: what is
served and what never is, the headers, the bounds on requests, builds after
changes and their events, the proxy, and the exit statuses.

Usage: run.py --exe build/vantrel-dev [-v]

Every server listens on 127.0.0.1 on a port the system picks, over a copy of
the example site, and is stopped by the test. `vantrel` must sit beside
vantrel-dev, as the build puts it.
"""

import argparse
import http.client
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
EXAMPLE = os.path.join(ROOT, "examples", "site")
WAIT = 10.0  # seconds any awaited thing may take; it usually takes milliseconds
STARTWAIT = WAIT  # the first line of a server (a fresh wine prefix starts slowly)

VERBOSE = False
results = {"passed": 0, "failed": 0}


def check(name):
    def wrap(body):
        def run(*args):
            try:
                body(*args)
                results["passed"] += 1
                print(f"ok   {name}")
            except Exception as err:  # noqa: BLE001 - every failure is reported
                results["failed"] += 1
                print(f"FAIL {name}: {err}")
        return run
    return wrap


def expect(condition, message):
    if not condition:
        raise AssertionError(message)


def copysite(work, name):
    """A copy of the example site without pages of an earlier `make demo`."""
    site = os.path.join(work, name)

    def ignore(folder, names):
        if os.path.basename(folder) == "public":
            return [n for n in names if n.endswith((".html", ".BAK")) or n == "js"]
        return []

    shutil.copytree(EXAMPLE, site, ignore=ignore)
    return site


class Server:
    """A running `vantrel-dev serve` whose console is read as it comes."""

    def __init__(self, exe, site, *args, **popen):
        self.lines = []
        self.text = b""
        command = list(exe) if isinstance(exe, (list, tuple)) else [exe]
        self.proc = subprocess.Popen([*command, "serve", "--port", "0", *args], cwd=site,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **popen)
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        line = self.waitfor(r"serving .* at (http://127\.0\.0\.1:(\d+)/)")
        match = re.search(r"at http://127\.0\.0\.1:(\d+)/", line)
        self.port = int(match.group(1))

    def _read(self):
        for raw in self.proc.stdout:
            self.text += raw
            self.lines.append(raw.decode("latin-1"))

    def waitfor(self, pattern, start=0):
        deadline = time.monotonic() + (STARTWAIT if start == 0 and not self.lines else WAIT)
        while time.monotonic() < deadline:
            for line in self.lines[start:]:
                if re.search(pattern, line):
                    return line
            if self.proc.poll() is not None and not self.reader.is_alive():
                break
            time.sleep(0.02)
        raise AssertionError(f"the server never said /{pattern}/; it said: {''.join(self.lines)}")

    def stop(self):
        """Ctrl+C; the exit status."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGINT)
        try:
            return self.proc.wait(timeout=WAIT)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            return None

    def request(self, method, target, body=None, headers=None):
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT)
        try:
            conn.request(method, target, body=body, headers=headers or {})
            res = conn.getresponse()
            return res.status, {k.lower(): v for k, v in res.getheaders()}, res.read()
        finally:
            conn.close()

    def host(self):
        return f"127.0.0.1:{self.port}"

    def get(self, target, host=None):
        """The status line and the whole reply of one GET with the given Host."""
        host = self.host() if host is None else host
        reply = self.raw(f"GET {target} HTTP/1.1\r\nHost: {host}\r\nConnection: close\r\n\r\n"
                         .encode())
        return reply.split(b"\r\n", 1)[0], reply

    def raw(self, data):
        """Sends bytes as they are; the response's status line and the rest."""
        with socket.create_connection(("127.0.0.1", self.port), timeout=WAIT) as s:
            s.sendall(data)
            received = b""
            while True:
                try:
                    chunk = s.recv(65536)
                except ConnectionResetError:
                    break
                if not chunk:
                    break
                received += chunk
                if b"\r\n\r\n" in received and b"Connection: close" not in data:
                    break
            return received


class Events:
    """The event stream as a page holds it."""

    def __init__(self, port, query="", host=None):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=WAIT)
        host = host or f"127.0.0.1:{port}"
        self.sock.sendall(f"GET /__vantrel/events{query} HTTP/1.1\r\nHost: {host}\r\n"
                          "Accept: text/event-stream\r\n\r\n".encode())
        self.buffer = b""
        self.events = []
        self.head = self._until(b"\r\n\r\n")

    def _until(self, mark):
        while mark not in self.buffer:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise AssertionError("the event stream ended")
            self.buffer += chunk
        head, self.buffer = self.buffer.split(mark, 1)
        return head.decode("latin-1")

    def next(self, name):
        """The data of the next event called name, the others passed over."""
        deadline = time.monotonic() + WAIT
        while time.monotonic() < deadline:
            block = self._until(b"\n\n")
            event, data = None, []
            for line in block.split("\n"):
                if line.startswith("event: "):
                    event = line[7:]
                elif line.startswith("data: "):
                    data.append(line[6:])
            self.events.append(event)
            if event == name:
                return "\n".join(data)
        raise AssertionError(f"no {name} event; seen: {self.events}")

    def close(self):
        self.sock.close()


def buildline(pages=r"[1-9]\d*", reason=r".+"):
    """The line of a build after the first: time of day, what changed, pages, time taken."""
    return rf"^\d\d:\d\d:\d\d {reason}: {pages} pages? in \d+ ms\r?$"


def plainbuild(vantrel, site):
    """Console text of vantrel itself in the folder."""
    return subprocess.run([vantrel], cwd=site, capture_output=True, timeout=60).stdout


def pages(site):
    public = os.path.join(site, "public")
    return {n: open(os.path.join(public, n), "rb").read()
            for n in sorted(os.listdir(public)) if n.endswith((".html", ".BAK"))}


def edit(path, old, new):
    with open(path, "rb") as f:
        text = f.read()
    expect(old in text, f"{old!r} is not in {path}")
    with open(path, "wb") as f:
        f.write(text.replace(old, new, 1))


# --- the cases -----------------------------------------------------------------


@check("the first build is vantrel's own: the same console text and the same pages")
def firstbuild(server, site, reference, referenceconsole):
    expect(server.text.startswith(referenceconsole),
           f"the console does not begin with vantrel's text:\n{server.text[:600]!r}")
    expect(pages(site) == pages(reference), "pages on disk differ from vantrel's")
    ondisk = open(os.path.join(site, "public", "index.html"), "rb").read()
    expect(b"__vantrel" not in ondisk, "the reload script went into the file on disk")


@check("files are served with their type, no-store and a tag; pages get the reload script")
def served(server, site):
    table = [
        ("/index.html", "text/html; charset=utf-8", True),
        ("/", "text/html; charset=utf-8", True),
        ("/css/site.css", "text/css; charset=utf-8", False),
        ("/img/logo.svg", "image/svg+xml", False),
        ("/partials/news.html", "text/html; charset=utf-8", False),
        ("/index.html?x=1#top", "text/html; charset=utf-8", True),
        ("/__vantrel/reload.js", "text/javascript; charset=utf-8", False),
    ]
    for target, ctype, script in table:
        status, headers, body = server.request("GET", target)
        expect(status == 200, f"{target}: status {status}")
        expect(headers.get("content-type") == ctype, f"{target}: type {headers.get('content-type')}")
        expect(headers.get("cache-control") == "no-store", f"{target}: no no-store")
        injected = re.search(rb'<script src="/__vantrel/reload\.js\?build=\d+"></script>', body)
        injected = injected is not None
        expect(injected == script, f"{target}: reload script {'missing' if script else 'added'}")
    status, headers, body = server.request("GET", "/img/logo.svg")
    expect(body == open(os.path.join(site, "public/img/logo.svg"), "rb").read(), "svg differs")
    expect(headers.get("etag", "").startswith('W/"'), "no entity tag")
    status, headers, body = server.request("GET", "/img/logo.svg",
                                           headers={"If-None-Match": headers["etag"]})
    expect(status == 304 and body == b"", f"If-None-Match: status {status}")
    status, headers, body = server.request("GET", "/index.html",
                                           headers={"HX-Request": "true"})
    expect(b"__vantrel" not in body, "an htmx request got the reload script")
    status, headers, body = server.request("GET", "/css?x=1")
    expect(status == 301 and headers.get("location") == "/css/?x=1", f"folder: {status} {headers}")
    status, headers, body = server.request("GET", "/")
    expect(status == 200 and b"Vantrel example site</title>" in body, "no home page at /")
    # The pages' root-absolute links name files of the web root.
    # (js/ holds htmx and Alpine.js from npm, which only the browser test copies in.)
    links = [l for l in re.findall(rb'(?:href|src|hx-get)="(/[^"]*)"', body)
             if not l.startswith((b"/js/", b"/__vantrel/"))]
    expect(len(links) >= 3, f"the home page has no root-absolute links: {links}")
    for link in links:
        status, _, _ = server.request("GET", link.decode())
        expect(status == 200, f"the home page links to {link.decode()}, which gives {status}")


@check("HEAD gives GET's headers without the body; other methods on a file give 405")
def methods(server):
    _, getheaders, getbody = server.request("GET", "/index.html")
    status, headers, body = server.request("HEAD", "/index.html")
    expect(status == 200 and body == b"", f"HEAD: status {status}, {len(body)} body bytes")
    expect(headers.get("content-length") == str(len(getbody)), "HEAD: wrong Content-Length")
    expect(headers.get("etag") == getheaders.get("etag"), "HEAD: other tag")
    status, headers, _ = server.request("POST", "/index.html", body=b"x")
    expect(status == 405 and headers.get("allow") == "GET, HEAD", f"POST: status {status}")


# What the rule of the server refuses, as (target, what it is); every one
# gets 404 and none of its bytes. The server serves the whole site folder
# (--root .), so that the line files lie inside its root.
REFUSED = [
    ("/build.vant.txt", "the build file"), ("/BUILD.VANT.TXT", "the build file in capitals"),
    ("/other.vant.txt", "another build file"),
    ("/site.elems.txt", "a line file"), ("/SITE.ELEMS.TXT", "a line file in capitals"),
    ("/Site.Elems.Txt", "a line file in mixed case"), ("/index.tree.txt", "a tree file"),
    ("/index.htmx.txt", "an HTMX file"), ("/about.alpine.txt", "an Alpine file"),
    ("/public/index.BAK", "a backup"), ("/public/index.bak", "a backup in small letters"),
    ("/public/INDEX.Bak", "a backup in mixed case"),
    ("/public/.~vt123-1.tmp", "a temporary file"), ("/public/.~VT123-1.TMP", "a temporary file in capitals"),
    ("/site.elems.txt~", "an editor's backup"), ("/%23site.elems.txt%23", "an autosave"),
    ("/.site.elems.txt.swp", "a swap file"), ("/.site.elems.txt.swo", "a second swap file"),
    ("/build.vant.txt~", "an editor's backup of the build file"),
    ("/build.vant.txt.orig", "a merge's copy"), ("/site.elems.txt.rej", "a patch's rejects"),
    ("/public/vantrel.settings.txt", "a settings file"), ("/public/singletons.dat.txt", "a singletons file"),
    ("/public/secret.txt", "a link out of the root"), ("/outside/secret.txt", "a folder link out"),
    ("/public/elems.txt", "a link to a line file"), ("/public/dangling.txt", "a link to nothing"),
    ("/public/copy.BAK", "a link named as a backup"), ("/public/pipe.html", "a FIFO"),
    ("/../outside/secret.txt", ".."), ("/public/../../outside/secret.txt", ".. in the middle"),
    ("/%2e%2e/outside/secret.txt", "encoded .."), ("/public%2Findex.html", "an encoded /"),
    ("/public%5Cindex.html", "an encoded \\"), ("/public/index.html%00", "a NUL"),
    ("/public/index.BAK.", "a trailing dot"), ("/public/index.BAK%20", "a trailing blank"),
    ("/C:/Windows/win.ini", "a drive"), ("/public/index.html::$DATA", "a stream"),
    ("/public/missing.html", "nothing"), ("/%zz", "a bad escape"),
]
SERVED = ["/public/index.html", "/public/css/site.css", "/public/same.css", "/notes.txt"]


def makerefusedfiles(site, outside):
    public = os.path.join(site, "public")
    for name, text in [("public/index.BAK", b"old page"), ("public/.~vt123-1.tmp", b"half a page"),
                       ("public/.~VT123-1.TMP", b"half a page"),
                       ("site.elems.txt~", b"secret copy"), ("#site.elems.txt#", b"secret copy"),
                       (".site.elems.txt.swp", b"secret copy"), (".site.elems.txt.swo", b"secret copy"),
                       ("build.vant.txt~", b"secret copy"), ("build.vant.txt.orig", b"secret copy"),
                       ("site.elems.txt.rej", b"secret copy"), ("other.vant.txt", b"secret"),
                       ("public/vantrel.settings.txt", b"secret"),
                       ("public/singletons.dat.txt", b"secret"), ("notes.txt", b"notes\n")]:
        with open(os.path.join(site, name), "wb") as f:
            f.write(text)
    os.symlink(outside, os.path.join(site, "outside"))
    os.symlink(os.path.join(outside, "secret.txt"), os.path.join(public, "secret.txt"))
    os.symlink(os.path.join(public, "css", "site.css"), os.path.join(public, "same.css"))
    os.symlink(os.path.join(public, "css", "site.css"), os.path.join(public, "copy.BAK"))
    os.symlink(os.path.join(site, "nowhere"), os.path.join(public, "dangling.txt"))
    os.symlink(os.path.join(site, "site.elems.txt"), os.path.join(public, "elems.txt"))
    os.mkfifo(os.path.join(public, "pipe.html"))


def expectrefused(server, when):
    for target, what in REFUSED:
        status, reply = server.get(target)
        expect(status == b"HTTP/1.1 404 Not Found", f"{when}: {what} {target}: {status!r}")
        for secret in (b"secret", b"old page", b"half a page", b"brandname"):
            expect(secret not in reply, f"{when}: {what} {target}: served {reply[:200]!r}")
    for target in SERVED:
        status, _ = server.get(target)
        expect(status == b"HTTP/1.1 200 OK", f"{when}: {target} is not served: {status!r}")


@check("the rule: no line, build, settings, backup, temporary or editor's file, nothing outside")
def refused(exe, work, outside):
    site = copysite(work, "refused")
    server = Server(exe, site, "--root", ".")
    try:
        expect(re.search(r"serving \./ at", "".join(server.lines)), "not serving the site folder")
        makerefusedfiles(site, outside)
        expectrefused(server, "at first")
        for target in ["http://127.0.0.1/public/index.html", "*"]:
            reply = server.raw(f"GET {target} HTTP/1.1\r\nHost: {server.host()}\r\n\r\n".encode())
            status = reply.split(b"\r\n")[0]
            expect(status == b"HTTP/1.1 404 Not Found", f"{target}: {status!r}")
        # The build file gone for a while: the build fails, the rule stays.
        mark = len(server.lines)
        os.rename(os.path.join(site, "build.vant.txt"), os.path.join(site, "away.txt"))
        server.waitfor(buildline(0), mark)
        expectrefused(server, "with the build file gone")
        mark = len(server.lines)
        os.rename(os.path.join(site, "away.txt"), os.path.join(site, "build.vant.txt"))
        server.waitfor(buildline(3, r"build\.vant\.txt changed"), mark)
        expectrefused(server, "after it came back")
    finally:
        expect(server.stop() == 0, "no clean end")


@check("a static file made in the web root reloads the pages and builds nothing")
def staticchange(server, site):
    mark = len(server.lines)
    events = Events(server.port)
    try:
        events.next("findings")
        open(os.path.join(site, "public", "index.BAK"), "wb").write(b"old page")
        open(os.path.join(site, "public", ".~vt9-1.tmp"), "wb").write(b"half")
        open(os.path.join(site, "site.elems.txt~"), "wb").write(b"copy")
        with open(os.path.join(site, "public", "new.txt"), "wb") as f:
            f.write(b"new\n")
        expect(json.loads(events.next("reload")).get("all") is True, "no reload")
    finally:
        events.close()
    time.sleep(0.4)
    expect(not any(re.search(buildline(r"\d+"), l) for l in server.lines[mark:]),
           "a backup, temporary file or editor's copy made a build")


@check("requests are bounded; slow and idle clients do not stop the server")
def bounds(server):
    big = b"GET /index.html HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 20000 + b"\r\n\r\n"
    expect(server.raw(big).startswith(b"HTTP/1.1 431"), "a 20 kB header was taken")
    body = b"GET /x HTTP/1.1\r\nHost: x\r\nContent-Length: 2000000\r\n\r\n" + b"a" * 1000
    expect(server.raw(body).startswith(b"HTTP/1.1 413"), "a 2 MB body was taken")
    expect(server.raw(b"NONSENSE\r\n\r\n").startswith(b"HTTP/1.1 400"), "a bad request got no 400")
    idle = []
    for _ in range(50):
        s = socket.create_connection(("127.0.0.1", server.port), timeout=WAIT)
        s.sendall(b"GET /index.html HTTP/1.1\r\nHost: x\r\n")  # never finished
        idle.append(s)
    try:
        for _ in range(5):
            status, _, _ = server.request("GET", "/index.html")
            expect(status == 200, f"with 50 stalled clients: status {status}")
    finally:
        for s in idle:
            s.close()


@check("a foreign Host gets 421 and no page, no event stream; the server's own names are taken")
def hosts(server):
    port = server.port
    for host in ["evil.example", f"evil.example:{port}", "127.0.0.1", f"127.0.0.1:{port + 1}",
                 f"localhost.evil.example:{port}", f"127.0.0.1:{port}.evil.example", ""]:
        for target in ["/index.html", "/__vantrel/events", "/__vantrel/reload.js", "/missing"]:
            status, reply = server.get(target, host=host)
            expect(status == b"HTTP/1.1 421 Misdirected Request", f"Host {host!r} {target}: {status!r}")
            expect(b"<html" not in reply.lower() and b"event:" not in reply, f"Host {host!r}: {reply!r}")
    for host in [f"127.0.0.1:{port}", f"localhost:{port}", f"LOCALHOST:{port}", f"[::1]:{port}"]:
        status, _ = server.get("/index.html", host=host)
        expect(status == b"HTTP/1.1 200 OK", f"Host {host!r}: {status!r}")
    reply = server.raw(b"GET /index.html HTTP/1.0\r\n\r\n")
    expect(reply.startswith(b"HTTP/1.0 200"), f"HTTP/1.0 without Host: {reply[:40]!r}")
    reply = server.raw(b"GET /index.html HTTP/1.1\r\nConnection: close\r\n\r\n")
    expect(reply.startswith(b"HTTP/1.1 421"), f"HTTP/1.1 without Host: {reply[:40]!r}")


@check("HEAD of a large file answers without its body; GET streams it whole")
def largefile(server, site):
    big = os.path.join(site, "public", "big.bin")
    block = bytes(range(256)) * 4096  # 1 MiB
    with open(big, "wb") as f:
        for _ in range(48):
            f.write(block)
    size = 48 * len(block)
    status, headers, body = server.request("HEAD", "/big.bin")
    expect(status == 200 and body == b"", f"HEAD: {status}, {len(body)} body bytes")
    expect(headers.get("content-length") == str(size), f"HEAD: length {headers.get('content-length')}")
    # Six clients that read slowly: the server holds no copy of the file for them.
    before = rss(server.proc.pid)
    slow = []
    for _ in range(6):
        s = socket.create_connection(("127.0.0.1", server.port), timeout=WAIT)
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        s.sendall(f"GET /big.bin HTTP/1.1\r\nHost: {server.host()}\r\n\r\n".encode())
        slow.append(s)
    try:
        for s in slow:
            expect(s.recv(4096).startswith(b"HTTP/1.1 200"), "no answer to a slow reader")
        time.sleep(0.5)
        grown = rss(server.proc.pid) - before
        expect(grown < size // 2, f"with six slow readers the server grew by {grown >> 20} MiB")
        status, _, body = server.request("GET", "/big.bin")
        expect(status == 200 and len(body) == size and body[:len(block)] == block
               and body[-len(block):] == block, f"GET: {status}, {len(body)} bytes")
    finally:
        for s in slow:
            s.close()
        os.remove(big)


def rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    return 0


@check("at most 512 connections (the longest idle makes room) and 256 event streams; beyond, 503")
def caps(exe, work):
    site = copysite(work, "caps")
    server = Server(exe, site)
    held = []
    try:
        streams = [Events(server.port) for _ in range(256)]
        held += [e.sock for e in streams]
        status, reply = server.get("/__vantrel/events")
        expect(status == b"HTTP/1.1 503 Service Unavailable" and b"Retry-After: 5" in reply,
               f"the 257th event stream: {status!r}")
        status, _ = server.get("/index.html")
        expect(status == b"HTTP/1.1 200 OK", f"a page with 256 streams open: {status!r}")
        # 600 connections that never finish a request: each new one takes the place of
        # the one that has waited longest, and a page is still answered.
        stalled = []
        for _ in range(600):
            s = socket.create_connection(("127.0.0.1", server.port), timeout=WAIT)
            s.sendall(b"GET /index.html HTTP/1.1\r\n")  # never finished
            stalled.append(s)
        held += stalled
        status, _ = server.get("/index.html")
        expect(status == b"HTTP/1.1 200 OK", f"a page with 600 stalled connections: {status!r}")
        stalled[0].settimeout(WAIT)
        try:
            gone = stalled[0].recv(100) == b""
        except ConnectionResetError:
            gone = True
        expect(gone, "the connection that waited longest was not ended")
        for s in stalled:
            s.close()
        # 512 connections busy answering (a large file nobody reads): one more gets 503.
        with open(os.path.join(site, "public", "big.bin"), "wb") as f:
            f.write(b"x" * (4 << 20))
        busy = []
        for _ in range(512):
            s = socket.socket()
            s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            s.settimeout(WAIT)
            s.connect(("127.0.0.1", server.port))
            s.sendall(f"GET /big.bin HTTP/1.1\r\nHost: {server.host()}\r\n\r\n".encode())
            busy.append(s)
        held += busy
        for s in busy:
            s.recv(1)  # its answer has begun
        status, reply = server.get("/index.html")
        expect(status == b"HTTP/1.1 503 Service Unavailable" and b"Retry-After:" in reply,
               f"the 513th connection while 512 answer: {status!r}")
        for s in busy:
            s.close()
        deadline = time.monotonic() + WAIT
        while server.get("/index.html")[0] != b"HTTP/1.1 200 OK":
            expect(time.monotonic() < deadline, "no answer after the connections went")
            time.sleep(0.05)
        # The streams still open are told of a build.
        mark = len(server.lines)
        edit(os.path.join(site, "site.elems.txt"), b"Static pages", b"Capped pages")
        server.waitfor(buildline(), mark)
        # (The first reload may be the one for big.bin, a static file.)
        told = [json.loads(streams[0].next("reload"))["pages"] for _ in range(2)]
        expect("/index.html" in told[0] + told[1], f"the streams were not told: {told}")
    finally:
        for s in held:
            s.close()
        expect(server.stop() == 0, "no clean end")


@check("no descriptors left: the build cannot start, says so, line files stay refused; then it builds")
def nodescriptors(exe, work):
    import resource
    site = copysite(work, "nofiles")
    limit = 64

    def lowlimit():
        resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))

    server = Server(exe, site, "--root", ".", preexec_fn=lowlimit)
    held = []
    try:
        first = Events(server.port)
        first.next("findings")
        held.append(first.sock)
        # Event streams until the server has no descriptor left to take one.
        for _ in range(limit):
            s = socket.create_connection(("127.0.0.1", server.port), timeout=WAIT)
            s.sendall(f"GET /__vantrel/events HTTP/1.1\r\nHost: {server.host()}\r\n\r\n".encode())
            held.append(s)
        time.sleep(0.3)
        mark = len(server.lines)
        edit(os.path.join(site, "site.elems.txt"), b"Static pages", b"Starved pages")
        server.waitfor(r"could not start .*vantrel: Too many open files", mark)
        server.waitfor(r"trying again in 1 s, or after the next change", mark)
        found = json.loads(first.next("findings"))
        expect(len(found) == 1 and "vantrel could not start" in found[0]["message"],
               f"the overlay was not told: {found}")
        for s in held:
            s.close()
        held = []
        # The wait ends and the build runs by itself.
        server.waitfor(buildline(3, "the build could not start before"), mark)
        for target in ("/site.elems.txt", "/index.tree.txt", "/build.vant.txt", "/SITE.ELEMS.TXT"):
            status, _ = server.get(target)
            expect(status == b"HTTP/1.1 404 Not Found", f"after the failed build {target}: {status!r}")
        status, reply = server.get("/public/index.html")
        expect(b"Starved pages" in reply, "the page was not built after the descriptors came back")
        # And the next edit builds again.
        mark = len(server.lines)
        edit(os.path.join(site, "site.elems.txt"), b"Starved pages", b"Fed pages")
        server.waitfor(buildline(3, r"site\.elems\.txt changed"), mark)
        expect(b"Fed pages" in server.get("/public/index.html")[1], "the next edit was not built")
    finally:
        for s in held:
            s.close()
        expect(server.stop() == 0, "no clean end")


@check("a change to a line, include or binding file builds again and reloads the changed pages")
def rebuilds(server, site, vantrel, work):
    events = Events(server.port)
    try:
        expect("text/event-stream" in events.head, f"event stream head: {events.head}")
        events.next("hello")
        expect(json.loads(events.next("findings")) == [], "findings without a check")
        cases = [
            ("site.elems.txt", b'brandname, "t", [v("Vantrel")]', b'brandname, "t", [v("Vantrel sites")]',
             ["/index.html", "/guide.html", "/about.html"]),
            ("index.tree.txt", b'"h1_home", "home_text"', b'"home_text", "h1_home"',
             ["/index.html"]),
            ("parts/footer.html", b"</", b"<b>edited</b></", None),
            ("index.htmx.txt", b'"#news"', b'"#home_news"', ["/index.html"]),
        ]
        for name, old, new, changed in cases:
            mark = len(server.lines)
            edit(os.path.join(site, name), old, new)
            data = json.loads(events.next("reload"))
            # Only the statements that read the file are built.
            server.waitfor(buildline(len(changed or [1, 2, 3]), re.escape(name) + " changed"), mark)
            if changed is not None:
                expect(sorted(data["pages"]) == sorted(changed), f"{name}: reloads {data}")
            else:
                expect(len(data["pages"]) == 3, f"{name}: reloads {data}")
            reference = os.path.join(work, "reference-" + name.replace("/", "-"))
            shutil.copytree(site, reference, symlinks=True)
            for n in os.listdir(os.path.join(reference, "public")):
                if n.endswith((".html", ".BAK")) and n != "news.html":
                    os.remove(os.path.join(reference, "public", n))
            plainbuild(vantrel, reference)
            for page in ("index.html", "guide.html", "about.html"):
                mine = open(os.path.join(site, "public", page), "rb").read()
                theirs = open(os.path.join(reference, "public", page), "rb").read()
                expect(mine == theirs, f"{name}: public/{page} differs from vantrel's")
        # A file the build file names but that is missing: making it builds.
        mark = len(server.lines)
        edit(os.path.join(site, "build.vant.txt"), b'"about.tree.txt", "site.elems.txt", ""',
             b'"about.tree.txt", "site.elems.txt", "about.htmx.txt"')
        server.waitfor(buildline(3, r"build\.vant\.txt changed"), mark)
        with open(os.path.join(site, "about.htmx.txt"), "wb") as f:
            f.write(b'h1_about, "click", "hx-get", "x.html", "#x", "innerHTML", []\n')
        expect(json.loads(events.next("reload"))["pages"] == ["/about.html"],
               "making a missing binding file did not rebuild the about page")
        status, _, body = server.request("GET", "/index.html")
        expect(b"Vantrel sites" in body, "the served page is not the new one")
        # A page still loading when its reload went out learns of it when it connects.
        built = int(re.search(rb"reload\.js\?build=(\d+)", body).group(1))
        # The last changes: the footer (all pages), index.htmx.txt (index), about.htmx.txt (about).
        for page, build, told in [("/index.html", built, False),
                                  ("/index.html", built - 1, False),
                                  ("/index.html", built - 2, True),
                                  ("/about.html", built - 1, True),
                                  ("/guide.html", built - 2, False),
                                  ("/guide.html", built - 3, True)]:
            late = Events(server.port, f"?page={page.replace('/', '%2F')}&build={build}")
            try:
                late.next("findings")
                late.sock.settimeout(0.5)
                try:
                    got = json.loads(late.next("reload"))
                    expect(told and got["pages"] == [page], f"{page} at {build}: told {got}")
                except (socket.timeout, TimeoutError):
                    expect(not told, f"{page} at build {build} was not told to reload")
            finally:
                late.close()
        edit(os.path.join(site, "public/css/site.css"), b"--ink: #1d2733", b"--ink: #000000")
        expect(json.loads(events.next("css")) == {"paths": ["/css/site.css"]},
               "no stylesheet event")
        edit(os.path.join(site, "public/partials/news.html"), b"<li", b"<li class=\"new\"")
        expect(json.loads(events.next("reload")).get("all") is True, "no reload for a static file")
    finally:
        events.close()


@check("a build of 10,000 pages: its own writes, which run the change queue over, build nothing more")
def ownwrites(exe, work):
    # The system's queue of changes (16,384 on Linux) runs over while ten
    # thousand pages, their backups and temporary files are written; what
    # was lost is found again from the files' status, and it is only the
    # build's own.
    site = os.path.join(work, "ownwrites")
    reference = os.path.join(work, "ownwrites-whole")
    for folder in (site, reference):
        subprocess.run([sys.executable, os.path.join(ROOT, "bench", "gen"), "site", "10000",
                        folder], check=True, capture_output=True, timeout=120)
    # A check whose findings differ each time, so that each build's end is
    # an event.
    stub = os.path.join(work, "countingcheck")
    count = os.path.join(work, "checks")
    with open(stub, "w") as f:
        f.write("#!/bin/sh\n"
                f"n=$(($(cat '{count}' 2>/dev/null || echo 0) + 1)); echo $n > '{count}'\n"
                "echo '[{\"file\": \"footer.html\", \"line\": '$n', \"severity\": \"warning\","
                " \"message\": \"check\"}]'\n")
    os.chmod(stub, 0o755)
    # Whole builds: what statements read is learnt in process, which takes
    # minutes for ten thousand statements under the sanitizers; the partial
    # builds have a suite of their own.
    server = Server(exe, site, "--check-command", stub, "--whole-builds")
    events = Events(server.port)
    try:
        events.next("findings")
        start = len(server.lines)
        edits = 3
        for n in range(edits):
            with open(os.path.join(site, "footer.html"), "ab") as f:
                f.write(b"<p>edit %d</p>\n" % n)
            events.next("reload")
            events.next("findings")
        # One more edit after the last: a build the last one set off would
        # come before its line.
        with open(os.path.join(site, "footer.html"), "ab") as f:
            f.write(b"<p>edit %d</p>\n" % edits)
        events.next("reload")
        events.next("findings")
        said = server.lines[start:]
        builds = [l for l in said if re.search(buildline(r"\d+"), l)]
        expect(len(builds) == edits + 1
               and all(re.search(buildline(10000, "footer.html changed"), l) for l in builds),
               f"{edits + 1} edits gave {len(builds)} builds: {''.join(said[:12])}")
        with open(os.path.join(reference, "footer.html"), "ab") as f:
            for n in range(edits + 1):
                f.write(b"<p>edit %d</p>\n" % n)
        plainbuild(os.path.join(os.path.dirname(exe), "vantrel"), reference)
        for page in ("p00001.html", "p05000.html", "p10000.html"):
            mine = open(os.path.join(site, "out", page), "rb").read()
            theirs = open(os.path.join(reference, "out", page), "rb").read()
            expect(mine == theirs, f"out/{page} differs from a whole build's")
    finally:
        events.close()
        expect(server.stop() == 0, "no clean end")
        shutil.rmtree(site, ignore_errors=True)
        shutil.rmtree(reference, ignore_errors=True)


@check("the web root: the pages' deepest folder or --root; a page outside it is named once")
def webroot(exe, work):
    site = copysite(work, "outroot")
    os.mkdir(os.path.join(site, "out"))
    with open(os.path.join(site, "build.vant.txt"), "ab") as f:
        f.write(b'out/x.html, "about.tree.txt", "site.elems.txt", "", ""\n')
    for args, said, home in [(["--root", "public"], "public/", "/index.html"),
                             ([], "./", "/public/index.html")]:
        server = Server(exe, site, *args)
        try:
            server.waitfor(rf"first page: http://127\.0\.0\.1:\d+{re.escape(home)}\s*$")
            expect(any(f"serving {said} at" in l for l in server.lines), f"{args}: not serving {said}")
            outside = [l for l in server.lines if "is outside the web root" in l]
            if args:
                expect(outside == ["vantrel-dev: out/x.html is outside the web root public/; use --root\n"],
                       f"{args}: {outside}")
                expect(server.get("/out/x.html")[0] == b"HTTP/1.1 404 Not Found", "out/x.html served")
                expect(server.get("/../out/x.html")[0] == b"HTTP/1.1 404 Not Found", "../out served")
            else:
                expect(outside == [], f"{args}: {outside}")
                expect(server.get("/out/x.html")[0] == b"HTTP/1.1 200 OK", "out/x.html not served")
            expect(server.get(home)[0] == b"HTTP/1.1 200 OK", f"{args}: {home} not served")
        finally:
            expect(server.stop() == 0, "no clean end")


@check("the server answers while a build runs")
def servesduringbuild(exe, work):
    site = copysite(work, "slow")
    flag = os.path.join(site, "building.flag")
    slow = os.path.join(work, "slowvantrel")
    vantrel = os.path.join(os.path.dirname(exe), "vantrel")
    with open(slow, "w") as f:
        f.write(f"#!/bin/sh\nif [ -e slow ]; then : > building.flag; sleep 3; rm -f building.flag; fi\n"
                f"exec {vantrel} \"$@\"\n")
    os.chmod(slow, 0o755)
    server = Server(exe, site, "--build-command", slow)
    try:
        open(os.path.join(site, "slow"), "w").close()
        edit(os.path.join(site, "site.elems.txt"), b"Static pages", b"Slow pages")
        deadline = time.monotonic() + WAIT
        while not os.path.exists(flag) and time.monotonic() < deadline:
            time.sleep(0.01)
        expect(os.path.exists(flag), "the build never began")
        status, _, body = server.request("GET", "/index.html")
        expect(status == 200 and b"Static pages" in body, f"status {status} during the build")
        expect(os.path.exists(flag), "the answer came only after the build")
        # SIGTERM ends the server while the build still runs: nothing waits for it.
        server.proc.send_signal(signal.SIGTERM)
        expect(server.proc.wait(timeout=WAIT) == 0, "no clean end on SIGTERM")
        expect(os.path.exists(flag), "the server waited for the build to end")
    finally:
        expect(server.stop() == 0, "no clean end")
    # The same during the first build, before the server listens.
    while os.path.exists(flag):
        time.sleep(0.05)
    first = subprocess.Popen([exe, "serve", "--port", "0", "--build-command", slow], cwd=site,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + WAIT
        while not os.path.exists(flag) and time.monotonic() < deadline:
            time.sleep(0.01)
        expect(os.path.exists(flag), "the first build never began")
        first.send_signal(signal.SIGTERM)
        expect(first.wait(timeout=WAIT) == 0, "no clean end on SIGTERM during the first build")
        expect(os.path.exists(flag), "the server waited for the first build to end")
    finally:
        if first.poll() is None:
            first.kill()
            first.wait()


@check("findings of the check reach the event stream, and go when the check finds none")
def findings(exe, work):
    site = copysite(work, "findings")
    stub = os.path.join(work, "stubcheck")
    # A stand-in for the check: one error while the elements file holds a tab.
    with open(stub, "w") as f:
        f.write("#!/bin/sh\n"
                "[ \"$1 $2\" = '--format json' ] || exit 2\n"
                "if grep -qn \"$(printf '\\t')\" site.elems.txt; then\n"
                "  line=$(grep -n \"$(printf '\\t')\" site.elems.txt | head -1 | cut -d: -f1)\n"
                "  echo '[{\"file\": \"site.elems.txt\", \"line\": '$line', \"column\": 8,'\n"
                "  echo ' \"severity\": \"error\", \"code\": \"reader-1403\", \"message\": \"tab\"}]'\n"
                "else echo '[]'; fi\n")
    os.chmod(stub, 0o755)
    server = Server(exe, site, "--check-command", stub)
    events = Events(server.port)
    try:
        expect(json.loads(events.next("findings")) == [], "findings before the break")
        mark = len(server.lines)
        edit(os.path.join(site, "site.elems.txt"), b'h1_home, "h1"', b'h1_home,\t"h1"')
        found = json.loads(events.next("findings"))
        expect(len(found) == 1 and found[0]["file"] == "site.elems.txt" and found[0]["line"] > 0,
               f"findings: {found}")
        expect(set(found[0]) == {"file", "line", "column", "severity", "code", "message", "pages",
                                 "path", "source", "caret"}, f"fields: {sorted(found[0])}")
        # The line and the file's own name, for the overlay's caret and link.
        expect(found[0]["path"] == os.path.join(os.path.realpath(site), "site.elems.txt")
               and found[0]["source"] == 'h1_home,\t"h1", [v("Static pages from plain text")]'
               and found[0]["caret"] == 8, f"the line: {found[0]}")
        # A check that writes no text of its own: its findings in the check's form.
        server.waitfor(r"^1 error, 0 warnings$", mark)
        said = [l.rstrip("\n") for l in server.lines[mark:]]
        expect(len(said) == 3 and re.search(buildline(3, r"site\.elems\.txt changed"), said[0])
               and said[1:] == [f"site.elems.txt:{found[0]['line']}:8: error: tab [reader-1403]",
                                "1 error, 0 warnings"], f"the console: {said}")
        edit(os.path.join(site, "site.elems.txt"), b'h1_home,\t"h1"', b'h1_home, "h1"')
        expect(json.loads(events.next("findings")) == [], "the findings stayed after the fix")
    finally:
        events.close()
        expect(server.stop() == 0, "no clean end")


@check("the console: one line a build, then the check's findings as it writes them")
def console(exe, work):
    site = copysite(work, "console")
    server = Server(exe, site)
    events = Events(server.port)
    try:
        expect(json.loads(events.next("findings")) == [], "findings at first")
        start = server.lines.index(next(l for l in server.lines if l.startswith("vantrel-dev: serving")))
        expect(sum("Vantrel - Version" in l for l in server.lines) == 1, "no banner at first")
        cases = [
            # (what, the file, the edit, whether `vantrel-dev check` finds something, the
            # pages that read the file)
            ("a line of the elements file broken", "site.elems.txt",
             (b'h1_home, "h1"', b'h1_home, "h1" ['), True, 3),
            ("the line mended", "site.elems.txt", (b'h1_home, "h1" [', b'h1_home, "h1"'), False, 3),
            ("a name that no element has", "index.tree.txt", (b'"h1_home"', b'"h1_hme"'), True, 1),
            ("the name mended", "index.tree.txt", (b'"h1_hme"', b'"h1_home"'), False, 1),
        ]
        for what, name, (old, new), findings, built in cases:
            mark = len(server.lines)
            edit(os.path.join(site, name), old, new)
            got = json.loads(events.next("findings"))
            expect(bool(got) == findings, f"{what}: findings {got}")
            # The findings reach the pages before the console's text.
            if findings:
                server.waitfor(r"^\d+ errors?, \d+ warnings?$", mark)
            said = [l.rstrip("\n") for l in server.lines[mark:]]
            expect(re.search(buildline(built, re.escape(name) + " changed"), said[0]),
                   f"{what}: the first line: {said}")
            check = subprocess.run([exe, "check"], cwd=site, capture_output=True, timeout=60)
            expected = check.stdout.decode("latin-1").splitlines() if findings else []
            expect(findings == bool(expected), f"{what}: the check itself says {check.stdout!r}")
            expect(said[1:] == expected, f"{what}: the console {said[1:]}, the check {expected}")
            if findings:
                expect(any("hint: " in l for l in said), f"{what}: no hint: {said}")
        expect(sum("Vantrel - Version" in l for l in server.lines) == 1, "the banner came again")
        expect(not any(l.startswith("Wrote ") for l in server.lines[start:]),
               "Wrote lines after the first build")
    finally:
        events.close()
        expect(server.stop() == 0, "no clean end")


@check("--open hands the URL to the system's opener")
def opens(exe, work):
    site = copysite(work, "opened")
    bin_ = os.path.join(work, "bin")
    os.mkdir(bin_)
    said = os.path.join(work, "opened.txt")
    opener = os.path.join(bin_, "xdg-open")
    with open(opener, "w") as f:
        f.write(f"#!/bin/sh\necho \"$@\" > {said}.part && mv {said}.part {said}\n")
    os.chmod(opener, 0o755)
    env = dict(os.environ, PATH=bin_ + os.pathsep + os.environ.get("PATH", ""))
    old = os.environ.copy()
    os.environ.update(env)
    try:
        server = Server(exe, site, "--open")
    finally:
        os.environ.clear()
        os.environ.update(old)
    try:
        deadline = time.monotonic() + WAIT
        while not os.path.exists(said) and time.monotonic() < deadline:
            time.sleep(0.02)
        expect(os.path.exists(said), "the opener was not run")
        url = open(said).read().strip()
        expect(url == f"http://127.0.0.1:{server.port}/index.html", f"the opener got {url!r}")
    finally:
        expect(server.stop() == 0, "no clean end")


class Backend(BaseHTTPRequestHandler):
    seen = []  # the headers of each request, in order

    def _answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        Backend.seen.append({k.lower(): v for k, v in self.headers.items()})
        text = f"backend: {self.command} {self.path} {body.decode()}".encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        self.wfile.write(text)

    do_GET = _answer
    do_POST = _answer

    def log_message(self, *args):
        pass


@check("--proxy answers requests that match no file from the backend, and no others")
def proxy(exe, work):
    backend = ThreadingHTTPServer(("127.0.0.1", 0), Backend)
    threading.Thread(target=backend.serve_forever, daemon=True).start()
    site = copysite(work, "proxied")
    server = Server(exe, site, "--proxy", f"http://127.0.0.1:{backend.server_address[1]}")
    try:
        status, _, body = server.request("GET", "/api/news?n=3", headers={"HX-Request": "true"})
        expect(status == 200 and body == b"backend: GET /api/news?n=3 ", f"GET: {status} {body!r}")
        seen = Backend.seen[-1]
        want = {"host": server.host(), "x-forwarded-host": server.host(),
                "x-forwarded-for": "127.0.0.1", "x-forwarded-proto": "http"}
        expect(all(seen.get(k) == v for k, v in want.items()), f"the backend saw {seen}")
        status, _, body = server.request("POST", "/api/subscribe", body=b"email=a@b",
                                         headers={"X-Forwarded-For": "10.0.0.1",
                                                  "X-Forwarded-Host": "evil.example"})
        expect(body == b"backend: POST /api/subscribe email=a@b", f"POST: {status} {body!r}")
        seen = Backend.seen[-1]
        expect(seen.get("x-forwarded-for") == "127.0.0.1" and
               seen.get("x-forwarded-host") == server.host(), f"headers of the client kept: {seen}")
        # A page of another origin may read through the proxy (the browser keeps the answer
        # from it), but never change anything there.
        count = len(Backend.seen)
        for origin in ["http://evil.example", f"http://evil.example:{server.port}", "null",
                       f"https://127.0.0.1:{server.port}", f"http://127.0.0.1:{server.port + 1}"]:
            for method in ("POST", "PUT", "DELETE"):
                status, _, body = server.request(method, "/api/subscribe", body=b"x",
                                                 headers={"Origin": origin})
                expect(status == 403 and b"backend" not in body, f"{method} from {origin}: {status}")
        expect(len(Backend.seen) == count, "a refused request reached the backend")
        for origin in [f"http://127.0.0.1:{server.port}", f"http://localhost:{server.port}"]:
            status, _, body = server.request("POST", "/api/subscribe", body=b"x",
                                             headers={"Origin": origin})
            expect(status == 200 and body.startswith(b"backend: POST"), f"POST from {origin}: {status}")
        status, _, body = server.request("GET", "/api/news", headers={"Origin": "http://evil.example"})
        expect(status == 200, f"GET from another origin: {status}")
        status, _, body = server.request("POST", "/api/subscribe", body=b"x",
                                         headers={"Host": "evil.example"})
        expect(status == 421 and b"backend" not in body, f"POST with a foreign Host: {status}")
        status, _, body = server.request("GET", "/index.html")
        expect(status == 200 and b"backend" not in body, "a file went to the backend")
        for target in ("/build.vant.txt", "/../etc/passwd"):
            status, _, body = server.request("GET", target)
            expect(status == 404 and b"backend" not in body, f"{target} went to the backend")
        backend.shutdown()
        backend.server_close()
        status, _, body = server.request("GET", "/api/news")
        expect(status == 502, f"with the backend gone: status {status}")
    finally:
        expect(server.stop() == 0, "no clean end")


@check("exit status 2 for usage errors, 1 when the port is taken, 0 after Ctrl+C")
def statuses(exe, work):
    site = copysite(work, "statuses")
    for args in (["--port", "x"], ["--port", "70000"], ["--proxy", "ftp://x"],
                 ["--host", "localhost:1"], ["--nonsense"]):
        run = subprocess.run([exe, "serve", *args], cwd=site, capture_output=True, timeout=WAIT)
        expect(run.returncode == 2, f"{args}: status {run.returncode}")
        expect(b"--help" in run.stderr + run.stdout, f"{args}: no pointer to --help")
        expect(not os.path.exists(os.path.join(site, "public", "index.html")), f"{args}: built")
    taken = socket.socket()
    taken.bind(("127.0.0.1", 0))
    taken.listen()
    try:
        run = subprocess.run([exe, "serve", "--port", str(taken.getsockname()[1])], cwd=site,
                             capture_output=True, timeout=WAIT)
        expect(run.returncode == 1 and b"cannot listen" in run.stdout,
               f"taken port: status {run.returncode}, {run.stdout!r}")
    finally:
        taken.close()
    server = Server(exe, site)
    expect(server.stop() == 0, "Ctrl+C did not end the server with status 0")
    server.waitfor(r"vantrel-dev: stopped")


def main():
    global VERBOSE
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    VERBOSE = args.v
    exe = os.path.abspath(args.exe)
    vantrel = os.path.join(os.path.dirname(exe), "vantrel")
    work = tempfile.mkdtemp(prefix="vantrel-serve-")
    try:
        outside = os.path.join(work, "outside")
        os.mkdir(outside)
        open(os.path.join(outside, "secret.txt"), "w").write("secret\n")
        reference = copysite(work, "reference")
        referenceconsole = plainbuild(vantrel, reference)
        site = copysite(work, "site")
        server = Server(exe, site)
        try:
            firstbuild(server, site, reference, referenceconsole)
            served(server, site)
            methods(server)
            staticchange(server, site)
            hosts(server)
            largefile(server, site)
            bounds(server)
            rebuilds(server, site, vantrel, work)
        finally:
            status = server.stop()
            if VERBOSE:
                print("".join(server.lines))
            if status != 0:
                results["failed"] += 1
                print(f"FAIL the server ends with status 0 after Ctrl+C: {status}")
        refused(exe, work, outside)
        ownwrites(exe, work)
        webroot(exe, work)
        caps(exe, work)
        nodescriptors(exe, work)
        servesduringbuild(exe, work)
        findings(exe, work)
        console(exe, work)
        proxy(exe, work)
        opens(exe, work)
        statuses(exe, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
