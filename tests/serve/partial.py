#!/usr/bin/env python3
"""Builds of part of a site by `vantrel-dev serve`: after any edit the pages
on disk equal what a whole `vantrel` run writes, and the open page's statement
is built, and its reload sent, before the rest.

Usage: partial.py --exe build/vantrel-dev [-v] [--seed N]

The site is bench/gen's `site 40` with includes that some pages share, one
page that includes another page, and one page that names an include not made
yet. Edits go through the running server; after each one the test waits for
its build line, copies the site and runs the whole `vantrel` in the copy.
"""

import argparse
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402 - the serve suite's server, events and checks
from run import Events, Server, check, expect, results  # noqa: E402

GEN = os.path.join(run.ROOT, "bench", "gen")
PAGES = 40


def makesite(folder, pageinclude=True):
    subprocess.run([sys.executable, GEN, "site", str(PAGES), folder], check=True,
                   capture_output=True)
    os.mkdir(os.path.join(folder, "inc"))
    for name, text in [("shared.html", "<b>shared</b>"), ("other.html", "<i>other</i>")]:
        with open(os.path.join(folder, "inc", name), "w") as f:
            f.write(text)
    for n in range(1, PAGES + 1):
        text = "@inc/shared.html" if n % 3 == 0 else "@inc/other.html" if n % 5 == 0 else None
        if n == PAGES and pageinclude:
            text = "@out/p01.html"  # a page of an earlier statement
        if text:
            setline(folder, n, "p_1a", f'p_1a, "p", [v("{text}")]')
    setline(folder, 7, "p_2a", 'p_2a, "p", [v("@inc/later.html")]')


def elemsfile(folder, n):
    return os.path.join(folder, "e", f"p{n:02d}.elems.txt")


def setline(folder, n, name, line):
    path = elemsfile(folder, n)
    with open(path) as f:
        lines = f.read().split("\n")
    lines = [line if l.startswith(name + ",") else l for l in lines]
    with open(path, "w") as f:
        f.write("\n".join(lines))


def replacein(path, old, new):
    with open(path) as f:
        text = f.read()
    with open(path, "w") as f:
        f.write(text.replace(old, new, 1) if old in text else text + new)


def outpages(folder):
    out = os.path.join(folder, "out")
    return {n: open(os.path.join(out, n), "rb").read()
            for n in sorted(os.listdir(out)) if n.endswith(".html")}


def wholebuild(site, work, step):
    copy = os.path.join(work, f"whole-{step}")
    shutil.copytree(site, copy, symlinks=True)
    subprocess.run([os.path.join(os.path.dirname(run.EXE), "vantrel")], cwd=copy,
                   capture_output=True, timeout=60, check=True)
    pages = outpages(copy)
    shutil.rmtree(copy)
    return pages


def edits(site, rng):
    """The edits; each makes its change and gives the file's name and how many
    statements read it."""
    def words():
        return " ".join(rng.choice(["alpha", "beta", "gamma", "delta"]) for _ in range(3))

    def elements():
        n = rng.randint(1, PAGES)
        setline(site, n, "h2_1", f'h2_1, "h2", [v("{words()}")]')
        # Page 40 includes page 1.
        return f"e/p{n:02d}.elems.txt", 2 if n == 1 else 1

    def include():
        with open(os.path.join(site, "inc", "shared.html"), "w") as f:
            f.write(f"<b>{words()}</b>")
        return "inc/shared.html", len(range(3, PAGES, 3))

    def tree():
        path = os.path.join(site, "site.tree.txt")
        with open(path) as f:
            text = f.read()
        swapped = ('"p_1a", "p_1b"', '"p_1b", "p_1a"')
        if swapped[0] not in text:
            swapped = swapped[::-1]
        with open(path, "w") as f:
            f.write(text.replace(*swapped))
        return "site.tree.txt", PAGES

    def binding():
        path = os.path.join(site, "site.htmx.txt")
        with open(path) as f:
            text = f.read()
        swapped = ('"beforeend"', '"afterend"') if '"beforeend"' in text else ('"afterend"',
                                                                                '"beforeend"')
        with open(path, "w") as f:
            f.write(text.replace(*swapped))
        return "site.htmx.txt", PAGES

    made = []

    def newinclude():
        # A name never used before: making the file alone asks for nothing.
        n = rng.choice([m for m in range(1, PAGES) if m % 3 and m % 5 and m != 7])
        made.append(n)
        name = f"inc/new{len(made)}.html"
        with open(os.path.join(site, name), "w") as f:
            f.write(f"<em>{words()}</em>")
        setline(site, n, "p_2b", f'p_2b, "p", [v("@{name}")]')
        # Page 40 includes page 1.
        return f"e/p{n:02d}.elems.txt", 2 if n == 1 else 1

    def deleted():
        path = os.path.join(site, "inc", "other.html")
        if os.path.exists(path):
            os.remove(path)
        else:
            with open(path, "w") as f:
                f.write(f"<i>{words()}</i>")
        return "inc/other.html", len([n for n in range(5, PAGES, 5) if n % 3])

    def lookedfor():
        path = os.path.join(site, "inc", "later.html")
        with open(path, "w") as f:
            f.write(f"<u>{words()}</u>")
        return "inc/later.html", 1  # looked for by page 7 only

    def earlierpage():
        setline(site, 1, "h2_2", f'h2_2, "h2", [v("{words()}")]')
        return "e/p01.elems.txt", 2

    return [elements, include, tree, binding, newinclude, deleted, lookedfor, earlierpage]


@check("partial builds: after every edit the pages equal a whole vantrel run's")
def againstwhole(exe, work, seed):
    site = os.path.join(work, "site")
    makesite(site)
    rng = random.Random(seed)
    server = Server(exe, site)
    try:
        expect(outpages(site) == wholebuild(site, work, "first"), "the first build differs")
        every = edits(site, rng)
        steps = every + [rng.choice(every) for _ in range(12)]
        for step, edit in enumerate(steps):
            mark = len(server.lines)
            time.sleep(0.06)  # each edit its own batch
            name, readers = edit()
            line = server.waitfor(rf"^\d\d:\d\d:\d\d {re.escape(name)} changed: \d+ pages? in",
                                  mark)
            built = int(re.search(r"changed: (\d+) page", line).group(1))
            expect(built == readers, f"step {step} ({edit.__name__}, {name}): {built} pages "
                   f"built, {readers} read it")
            mine, theirs = outpages(site), wholebuild(site, work, step)
            differ = [n for n in theirs if mine.get(n) != theirs[n]]
            expect(not differ, f"step {step} ({edit.__name__}, {name}): {differ[:5]} differ "
                   f"from the whole build; the server said {line.strip()}")
    finally:
        expect(server.stop() == 0, "no clean end")
        if run.VERBOSE:
            print("".join(l for l in server.lines if not l.startswith("Wrote ")))


SLOWBUILD = """#!/bin/sh
# vantrel, a second late unless the build file holds the open page
case "$1" in *.vant.txt) grep -q 'p40.html' "$1" || sleep 1.5 ;; esac
exec "%s" "$@"
"""


@check("the open page's statement is built first and its reload goes out before the rest")
def openfirst(exe, work):
    site = os.path.join(work, "openfirst")
    makesite(site, pageinclude=False)
    wrapper = os.path.join(work, "slowvantrel")
    with open(wrapper, "w") as f:
        f.write(SLOWBUILD % os.path.join(os.path.dirname(exe), "vantrel"))
    os.chmod(wrapper, 0o755)
    server = Server(exe, site, "--build-command", wrapper)
    # The last statement's page is the open one.
    events = Events(server.port, "?page=%2Fp40.html&build=0")
    try:
        events.next("findings")
        before = outpages(site)
        mark = len(server.lines)
        with open(os.path.join(site, "footer.html"), "a") as f:
            f.write("<!-- edited -->")
        told = json.loads(events.next("reload"))
        now = outpages(site)
        expect(told["pages"] == ["/p40.html"], f"the first reload: {told}")
        expect(now["p40.html"] != before["p40.html"], "the open page was not written")
        others = [n for n in now if n != "p40.html" and now[n] != before[n]]
        expect(not others, f"pages written before the open page's reload: {others[:5]}")
        rest = json.loads(events.next("reload"))
        expect(len(rest["pages"]) == PAGES - 1 and "/p40.html" not in rest["pages"],
               f"the second reload: {rest}")
        line = server.waitfor(r"footer\.html changed", mark)
        expect(re.search(rf"^\d\d:\d\d:\d\d footer\.html changed: {PAGES} pages in (\d+) ms, "
                         r"the open page in (\d+) ms\r?$", line), f"the line: {line!r}")
        total, opened = map(int, re.findall(r"in (\d+) ms", line))
        expect(opened < total, f"the open page took {opened} ms of {total}")
    finally:
        events.close()
        expect(server.stop() == 0, "no clean end")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--seed", type=int, default=int(time.time()))
    parser.add_argument("-v", action="store_true")
    args = parser.parse_args()
    run.VERBOSE = args.v
    exe = os.path.abspath(args.exe)
    run.EXE = exe
    print(f"seed {args.seed}")
    work = tempfile.mkdtemp(prefix="vantrel-partial-")
    try:
        againstwhole(exe, work, args.seed)
        openfirst(exe, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{results['passed']} passed, {results['failed']} failed")
    return 1 if results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
