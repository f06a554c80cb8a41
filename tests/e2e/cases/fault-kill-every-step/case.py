"""A run killed at every step of writing its pages. The site has a new page,
pages with and without a backup, one in a subfolder and one named like its
own backup (self.BAK). The run is first traced to find every system call
that touches the site; then, for each of them, a fresh copy of the site is
built with a SIGKILL at that call (strace's fault injection: the process
dies on entering the call). After every kill, each page holds its whole old
or whole new text (a new page: none or the whole new one), each backup a
whole earlier page, and a page with its new text has its previous text at
the backup name, never an older one. The kills are made on one thread and
with one and with four writers. A complete run after the kill then leaves every page
new, every backup a whole earlier page, and no temporary file. The case's
own run is the complete run over the untouched site.

Under wine (the Windows build) strace cannot aim at the program's own calls:
there a site of 200 more pages is killed (SIGKILL to the wine process, as a
closed console or Task Manager would end it) at moments after its 1st,
50th, 100th and 150th "Wrote" line, and checked the same way."""

import os
import random
import shutil
import signal
import subprocess
import time

NEW = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
       b'        <p id="p_1">the new text</p>\r\n    </body>\r\n\r\n</html>')
INPUTS = {
    "build.vant.txt": b'new.html, "t.txt", "e.txt", "", ""\n'
                      b'old.html, "t.txt", "e.txt", "", ""\n'
                      b'solo.html, "t.txt", "e.txt", "", ""\n'
                      b'sub/deep.html, "t.txt", "e.txt", "", ""\n'
                      b'self.BAK, "t.txt", "e.txt", "", ""\n',
    "t.txt": b'~, ["p_1"]\n',
    "e.txt": b'p_1, "p", [v("the new text")]\n',
}
# Longer than the new page: the next page written over it once it is retired is cut.
OLDER_OLD = b"OLDER old " + b"x" * 200
BEFORE = {
    "old.html": b"OLD old", "old.BAK": OLDER_OLD,
    "solo.html": b"OLD solo",
    "sub/deep.html": b"OLD deep", "sub/deep.BAK": b"OLDER deep",
    "self.BAK": b"OLD self",
}
# page -> (its backup or None, the texts the page may hold, those the backup may hold)
PAGES = {
    "new.html": ("new.BAK", {None, NEW}, {None}),
    "old.html": ("old.BAK", {b"OLD old", NEW}, {OLDER_OLD, b"OLD old"}),
    "solo.html": ("solo.BAK", {b"OLD solo", NEW}, {None, b"OLD solo"}),
    "sub/deep.html": ("sub/deep.BAK", {b"OLD deep", NEW}, {b"OLDER deep", b"OLD deep"}),
    "self.BAK": (None, {b"OLD self", NEW}, set()),
}
WROTE = b"".join(b"Wrote " + p.encode() + b"\n" for p in
                 ["new.html", "old.html", "solo.html", "sub/deep.html", "self.BAK"])
# The calls that change files, open them or find them; reads change nothing.
CALLS = ["openat", "write", "ftruncate", "close", "link", "linkat", "rename", "renameat", "renameat2",
         "unlink", "unlinkat", "chmod", "fchmodat", "chown", "fchownat", "getdents64", "flock"]
SITENAMES = [b".html", b".BAK", b".~vt", b"O_TMPFILE", b"sub"]

problems = []


def fill(site):
    for name, data in list(INPUTS.items()) + list(BEFORE.items()):
        path = os.path.join(site, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def reador(site, name):
    path = os.path.join(site, name)
    if not os.path.lexists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


EXTRA = 200


def extrapages(site):
    """The wine variant's more pages: existing, each with its backup."""
    lines = []
    for i in range(EXTRA):
        name = "x%03d.html" % i
        for n, data in ((name, b"OLD " + name.encode()), ("x%03d.BAK" % i, b"OLDER " + name.encode())):
            with open(os.path.join(site, n), "wb") as f:
                f.write(data)
        lines.append(name.encode() + b', "t.txt", "e.txt", "", ""\n')
    with open(os.path.join(site, "build.vant.txt"), "ab") as f:
        f.write(b"".join(lines))
    return {"x%03d.html" % i: ("x%03d.BAK" % i, {b"OLD x%03d.html" % i, NEW},
                               {b"OLDER x%03d.html" % i, b"OLD x%03d.html" % i})
            for i in range(EXTRA)}


def invariant(site, after, pages=None):
    """Problems with the pages and backups of site; after names the moment.
    Besides each file on its own: a page that holds its new text has its
    previous text at the backup name, never an older one."""
    found = []
    for page, (backup, pagetexts, backuptexts) in (pages or PAGES).items():
        text = reador(site, page)
        if text not in pagetexts:
            found.append("%s: page %s holds %r" % (after, page, text and text[:40]))
        if not backup:
            continue
        backuptext = reador(site, backup)
        if backuptext not in backuptexts:
            found.append("%s: backup %s holds %r" % (after, backup, (backuptext or b"")[:40]))
        previous = pagetexts - {None, NEW}
        if text == NEW and previous and backuptext not in previous:
            found.append("%s: page %s is new, its backup holds %r" % (after, page, (backuptext or b"")[:40]))
    return found


def leftovers(site):
    names = []
    for dirpath, _, filenames in os.walk(site):
        names += [os.path.join(dirpath, n) for n in filenames if n.startswith(".~vt")]
    return names


def killpoints(case, run):
    """(call, n) for the n-th call of each kind that touches the site."""
    trace = os.path.join(case.tmp, "trace")
    run(["strace", "-f", "-qq", "-y", "-o", trace, "-e", "trace=" + ",".join(CALLS)])
    counts, points = {}, []
    with open(trace, "rb") as f:
        for line in f:
            # With -f (every thread of the program) each line begins with its thread.
            call = line.split(b"(", 1)[0].split(b" ")[-1].decode(errors="replace")
            if call not in CALLS:
                continue
            counts[call] = counts.get(call, 0) + 1
            if any(n in line for n in SITENAMES) or case.site.encode() in line:
                points.append((call, counts[call]))
    return points


def setup(case):
    fill(case.site)
    case.expected.update({p: NEW for p in PAGES})
    case.expected.update({"old.BAK": b"OLD old", "solo.BAK": b"OLD solo",
                          "sub/deep.BAK": b"OLD deep", "new.html": NEW})
    case.files = sorted(list(INPUTS) + list(PAGES) + ["old.BAK", "solo.BAK", "sub/deep.BAK"])
    case.console = WROTE
    if case.wrapper:
        killwine(case)
        return
    if os.name != "posix":
        return
    if not shutil.which("strace"):
        if os.environ.get("CI"):
            problems.append("strace is not installed")
        return
    scratch = os.path.join(case.tmp, "kill")

    # Each kill point is the n-th call of its kind in the whole process, so
    # the traced run builds on one thread (a hidden switch), where that count
    # names the same step every time. The killed runs are then made with one
    # thread and with one and with four writers, where the n-th call is one
    # of some writer's steps.
    onethread = {"VANTREL_WORKERS": "0"}
    settings = [onethread, {"VANTREL_WRITERS": "1"}, {"VANTREL_WRITERS": "4"}]

    def run(prefix, site=None, env=onethread):
        return subprocess.run(prefix + [case.exe] + case.argv, cwd=site or case.site,
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=60,
                              env=dict(os.environ, **env) if prefix else None)

    def fresh():
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        fill(scratch)
        return scratch

    # The trace is taken of a copy, so that the case's own run starts untouched.
    points = killpoints(case, lambda prefix: run(prefix, fresh()))
    if len(points) < 20:
        problems.append("only %d kill points found" % len(points))
    for env, (call, n) in ((env, point) for env in settings for point in points):
        site = fresh()
        at = "killed at %s #%d (%s)" % (call, n, " ".join("%s=%s" % kv for kv in env.items()))
        killed = run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + call,
                      "-e", "inject=%s:signal=SIGKILL:when=%d" % (call, n)], site, env)
        if killed.returncode == 0:
            # With threads the run may make fewer calls of a kind than the trace.
            if env is onethread:
                problems.append(at + ": the run was not killed")
            continue
        problems.extend(invariant(site, at))
        again = run([], site)
        if again.returncode != 0 or b"Error" in again.stdout or WROTE not in again.stdout:
            problems.append(at + ": the run after it said %r" % again.stdout[-300:])
        for page, (backup, _, backuptexts) in PAGES.items():
            if reador(site, page) != NEW:
                problems.append(at + ": after a complete run %s is not the new page" % page)
            if backup and reador(site, backup) not in backuptexts | {NEW}:
                problems.append(at + ": after a complete run %s is no earlier page" % backup)
        for name in leftovers(site):
            problems.append(at + ": after a complete run %s is left" % os.path.relpath(name, site))
        if len(problems) > 20:
            break


def killwine(case):
    scratch = os.path.join(case.tmp, "kill")
    command = [case.wrapper, case.exe] + case.argv
    rng = random.Random(13)
    for lines in (1, 50, 100, 150):
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        fill(scratch)
        pages = dict(PAGES)
        pages.update(extrapages(scratch))
        at = "killed after %d lines" % lines
        proc = subprocess.Popen(command, cwd=scratch, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        seen = 0
        for line in proc.stdout:
            seen += line.startswith(b"Wrote ")
            if seen >= lines:
                break
        # A moment after that line, somewhere among the steps of the next pages.
        time.sleep(rng.uniform(0, 0.02))
        proc.send_signal(signal.SIGKILL)
        proc.communicate()
        problems.extend(invariant(scratch, at, pages))
        again = subprocess.run(command, cwd=scratch, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, timeout=120)
        if b"Error" in again.stdout:
            problems.append(at + ": the run after it said %r" % again.stdout[-300:])
        for page, (backup, _, backuptexts) in pages.items():
            if reador(scratch, page) != NEW:
                problems.append(at + ": after a complete run %s is not the new page" % page)
            if backup and reador(scratch, backup) not in backuptexts | {NEW}:
                problems.append(at + ": after a complete run %s is no earlier page" % backup)
        for name in leftovers(scratch):
            problems.append(at + ": after a complete run %s is left" % os.path.relpath(name, scratch))


def check(case, result):
    return problems[:20]
