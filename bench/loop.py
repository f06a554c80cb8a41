"""bench/run's loop case: edit to visible page, `vantrel-dev serve` beside
`hugo server`.

For each size, a generated `site N` is served by `vantrel-dev serve` and the
equivalent `hugosite N` by `hugo server` (where hugo is installed); headless
chromium (bench/loop.mjs) opens the middle page and times edits of that
page's own file (elements file; Hugo: content file) and of the shared footer
(include; Hugo: partial) from the write to the page holding the new text.
Every server and browser is stopped on every way out, also when the run is
interrupted.
"""

import json
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
DRIVER = os.path.join(HERE, "loop.mjs")
PLAYWRIGHT = os.path.join(ROOT, "tests", "browser", "node_modules", "playwright-core")
CHROMIUM = "/usr/bin/chromium"

SIZES = (100, 1000, 10000)
# Edit to visible page, milliseconds, per size.
TARGETMS = {100: 100, 1000: 150, 10000: 300}
KINDS = (("page", "its own file"), ("foot", "shared footer"))
STARTLIMIT = 300.0  # seconds for a server's first build of a site
EDITLIMIT = 30000  # milliseconds for one edit to show
# After an edit showed: the pause before the next one, plus up to JITTERMS
# at random, and then until the server's processes are idle. hugo server
# shows an edit made within about half a second of the one before in no
# reload at all; its changes are taken in batches every 500 ms.
PAUSEMS = 1500
JITTERMS = 500


class skipped(Exception):
    pass


# ---------------------------------------------------------------- processes


def freeport():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def descendants(pid):
    """Every process below pid, from /proc's parent links."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2 :].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for c in children.get(todo.pop(), []):
            found.append(c)
            todo.append(c)
    return found


def killtree(p):
    """Kills p, its process group and every process below it (a browser
    puts itself into a session of its own)."""
    below = descendants(p.pid) if os.path.isdir("/proc") else []
    for pid in [p.pid] + below:
        for kill in (lambda x: os.killpg(x, signal.SIGKILL), lambda x: os.kill(x, signal.SIGKILL)):
            try:
                kill(pid)
            except (ProcessLookupError, PermissionError):
                pass
    try:
        p.wait(timeout=10)
    except subprocess.TimeoutExpired:
        pass


def stop(p):
    """Ctrl+C first, as a person stops a server; then kill what is left."""
    if p.poll() is None:
        try:
            os.killpg(p.pid, signal.SIGINT)
            p.wait(timeout=5)
        except (ProcessLookupError, subprocess.TimeoutExpired):
            pass
    killtree(p)


class server:
    """A development server started in its own session, its console in a
    file; stopped by leaving the with block, however it is left."""

    def __init__(self, cmd, cwd, console, ready):
        self.cmd, self.cwd, self.console, self.ready = cmd, cwd, console, ready
        self.p = None

    def __enter__(self):
        out = open(self.console, "wb")
        try:
            self.p = subprocess.Popen(self.cmd, cwd=self.cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        finally:
            out.close()
        return self

    def __exit__(self, *exc):
        if self.p:
            stop(self.p)
        return False

    def text(self):
        with open(self.console, "rb") as f:
            return f.read().decode("utf-8", errors="replace")

    def waitready(self, limit):
        """The page address the server names once it serves."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            m = re.search(self.ready, self.text())
            if m:
                return m.group(1)
            if self.p.poll() is not None:
                raise RuntimeError("%s ended with %d: %s" % (os.path.basename(self.cmd[0]), self.p.returncode, self.text()[-500:]))
            time.sleep(0.05)
        raise RuntimeError("%s did not serve within %.0f s" % (os.path.basename(self.cmd[0]), limit))


def onterm(signum, frame):
    raise SystemExit(128 + signum)


# ---------------------------------------------------------------- one server


def drive(job, work, limit):
    """Runs bench/loop.mjs on a job; its result."""
    jobfile = os.path.join(work, ".loopjob.json")
    with open(jobfile, "w") as f:
        json.dump(job, f)
    p = subprocess.Popen(["node", DRIVER, jobfile], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True)
    try:
        out, err = p.communicate(timeout=limit)
    except subprocess.TimeoutExpired:
        raise RuntimeError("the browser driver did not finish within %.0f s" % limit)
    finally:
        killtree(p)
    lines = out.decode(errors="replace").strip().splitlines()
    if p.returncode != 0 or not lines:
        raise RuntimeError("the browser driver failed (%s): %s" % (p.returncode, err.decode(errors="replace")[-500:]))
    return json.loads(lines[-1])


def anchoredit(kind, path, anchor):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    if anchor not in text:
        raise RuntimeError("%r is not in %s" % (anchor, path))
    return {"kind": kind, "file": path, "text": text, "anchor": anchor}


def middlepage(n):
    return "p%0*d" % (len(str(n)), max(1, n // 2))


def vantreledits(case, n):
    pid = middlepage(n)
    elems = os.path.join(case, "e", pid + ".elems.txt")
    return pid, [
        anchoredit("page", elems, 'h2_1, "h2", [v("'),
        anchoredit("foot", os.path.join(case, "footer.html"), "Generated for the benchmark. "),
    ]


def hugoedits(case, n):
    pid = middlepage(n)
    return pid, [
        anchoredit("page", os.path.join(case, "content", pid + ".md"), "\n## "),
        anchoredit("foot", os.path.join(case, "layouts", "partials", "footer.html"), "Generated for the benchmark. "),
    ]


def measure(name, cmd, case, edits, pid, ready, rounds, work, rebuildline):
    """Serves the case, times the edits in the browser; one result row."""
    console = os.path.join(work, "loop-%s-%s.log" % (name, os.path.basename(case)))
    try:
        with server(cmd, case, console, ready) as s:
            url = s.waitready(STARTLIMIT).replace("//localhost:", "//127.0.0.1:")
            job = {
                "url": url.rstrip("/") + "/" + pid + ".html",
                "chromium": CHROMIUM,
                "playwright": PLAYWRIGHT,
                "session": s.p.pid,
                "rounds": rounds,
                "warmups": 1,
                "gap": PAUSEMS,
                "jitter": JITTERMS,
                "timeout": EDITLIMIT,
                "edits": edits,
            }
            limit = 120 + (1 + rounds) * len(edits) * (EDITLIMIT + PAUSEMS + JITTERMS + 120000) / 1000
            result = drive(job, work, limit)
            result["builds"] = len(re.findall(rebuildline, s.text(), re.M))
            result["edits"] = (1 + rounds) * len(edits)
            return result
    finally:
        # The site's files as they were before the edits.
        for e in edits:
            with open(e["file"], "w", encoding="utf-8") as f:
                f.write(e["text"])


def runloop(args, work, generate, devexe):
    """The loop case over every size; its result rows."""
    if sys.platform != "linux":
        raise skipped("the loop case runs on Linux only")
    for need, what in ((devexe, "no vantrel-dev beside the program"), (CHROMIUM, "no chromium at " + CHROMIUM), (shutil.which("node"), "node not found"), (os.path.join(PLAYWRIGHT, "index.mjs"), "no playwright-core in tests/browser/node_modules (npm ci there)")):
        if not need or not os.path.exists(need):
            raise skipped(what)
    hugo = shutil.which("hugo")
    rounds = max(args.runs, 5)
    sizes = SIZES[:1] if args.quick else SIZES
    old = signal.signal(signal.SIGTERM, onterm)
    oldhup = signal.signal(signal.SIGHUP, onterm)
    rows = []
    try:
        for n in sizes:
            row = {"size": n, "rounds": rounds}
            rows.append(row)
            print("  running loop %d ..." % n, flush=True)
            # Generated afresh: an edit of a run that was killed stays in its files.
            place = os.path.join(work, "loop")
            try:
                case, _ = generate(place, "site", n, args.seed, False)
                pid, edits = vantreledits(case, n)
                cmd = [devexe, "serve", "--port", "0"]
                row["vantrel"] = measure("vantrel", cmd, case, edits, pid, r"serving .* at (http://127\.0\.0\.1:\d+/)", rounds, work, r"^\d\d:\d\d:\d\d .* changed: \d+ pages? in")
            except RuntimeError as e:
                row["vantrel"] = {"error": str(e)}
            if not hugo:
                continue
            try:
                case, _ = generate(place, "hugosite", n, args.seed, False)
                pid, edits = hugoedits(case, n)
                port = freeport()
                cmd = [hugo, "server", "--bind", "127.0.0.1", "--port", str(port), "--baseURL", "http://127.0.0.1/"]
                row["hugo"] = measure("hugo", cmd, case, edits, pid, r"Web Server is available at (http://[^/\s]+:\d+/)", rounds, work, r"^Change detected")
            except RuntimeError as e:
                row["hugo"] = {"error": str(e)}
    finally:
        signal.signal(signal.SIGTERM, old)
        signal.signal(signal.SIGHUP, oldhup)
    return rows


# ---------------------------------------------------------------- report


def median(xs):
    s = sorted(xs)
    k = len(s)
    return s[k // 2] if k % 2 else (s[k // 2 - 1] + s[k // 2]) / 2


def timesof(result, kind):
    """The edit times of one kind; None when an edit did not show."""
    xs = result.get("times", {}).get(kind, [])
    return None if not xs or any(x is None for x in xs) else xs


def cell(result, kind):
    if result is None:
        return "-"
    if "error" in result:
        return "error"
    xs = timesof(result, kind)
    if xs is None:
        return "not shown"
    return "%.0f (%.0f-%.0f)" % (median(xs), min(xs), max(xs))


def report(rows):
    """The loop's table and notes, and its (target text, ok) pairs."""
    lines, results = [], []
    if not rows:
        return lines, results
    add = lines.append
    add("")
    add("Edit to visible page (loop): the middle page open in headless chromium, time from the write")
    add("to the page holding the edit's text, ms: median (min-max) of %d edits each, after one warm-up" % rows[0]["rounds"])
    cols = "%6s  %-16s %-16s  %-16s %-16s"
    add(cols % ("", "vantrel-dev serve", "", "hugo server", ""))
    add(cols % ("pages", "footer include", "elements file", "footer partial", "content file"))
    for r in rows:
        v, h = r.get("vantrel"), r.get("hugo")
        add(cols % (r["size"], cell(v, "foot"), cell(v, "page"), cell(h, "foot"), cell(h, "page")))
    for r in rows:
        for name, label in (("vantrel", "vantrel-dev serve"), ("hugo", "hugo server")):
            x = r.get(name)
            if x is None:
                continue
            if "error" in x:
                add("  %d pages, %s: %s" % (r["size"], label, x["error"]))
                continue
            add("  %d pages, %s: %d build lines for %d edits (with the warm-ups)%s" % (r["size"], label, x["builds"], x["edits"], "; " + "; ".join(x["problems"]) if x["problems"] else ""))
    if all(r.get("hugo") is None for r in rows):
        add("  hugo server: not measured (hugo is not installed)")

    for r in rows:
        n, v, h = r["size"], r.get("vantrel") or {}, r.get("hugo")
        for kind, what in (("foot", "the shared footer include"), ("page", "the page's elements file")):
            xs = timesof(v, kind)
            if xs is None:
                results.append(("loop %d pages, vantrel-dev serve, an edit of %s: %s" % (n, what, v.get("error", "not shown within %d ms" % EDITLIMIT)), False))
                continue
            results.append(("loop %d pages, vantrel-dev serve, an edit of %s visible in %.0f ms, target <= %d ms" % (n, what, median(xs), TARGETMS[n]), median(xs) <= TARGETMS[n]))
        if h is None:
            continue
        pairs = []
        ok = True
        for kind, what in (("foot", "footer"), ("page", "own file")):
            a, z = timesof(v, kind), timesof(h, kind)
            if a is None or z is None:
                pairs.append("%s not measured" % what)
                ok = False
                continue
            pairs.append("%s %.0f vs %.0f ms" % (what, median(a), median(z)))
            ok = ok and median(a) < median(z)
        results.append(("loop %d pages, vantrel-dev serve ahead of hugo server: %s" % (n, ", ".join(pairs)), ok))
    return lines, results
