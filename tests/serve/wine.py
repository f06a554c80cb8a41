#!/usr/bin/env python3
"""The served-file rule of the Windows build of `vantrel-dev serve`, under
wine: the table of tests/serve/run.py, and the names only Windows has: line
files named with backslashes and in other case in the build file, asked for
in any case and by their short (8.3) names; links out of the root (wine shows
unix links to Windows programs as plain files, so only the opened file's
final path tells); before and after a build whose build file is gone.

Usage: wine.py --exe build-win/vantrel-dev.exe   (WINEPREFIX set, as .ci/run does)
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402 - the native suite's table and helpers
from run import Server, check, copysite, expect, expectrefused  # noqa: E402

WINE = "/usr/lib/wine/wine64"

WINDOWSREFUSED = [
    ("/lines/site.elems.txt", "a line file the build file names in capitals with a backslash"),
    ("/LINES/SITE.ELEMS.TXT", "the same in capitals"), ("/Lines/Site.Elems.Txt", "in mixed case"),
    ("/lines/index.tree.txt", "a line file named with a backslash"),
    ("/LINES/INDEX.TREE.TXT", "the same in capitals"),
    ("/lines/site.elems.txt.", "a trailing dot"), ("/lines/site.elems.txt%20", "a trailing blank"),
    ("/lines\\site.elems.txt", "a backslash in the URL"), ("/public/INDEX.BAK", "a backup in capitals"),
]


def shortname(env, path):
    """The 8.3 name wine gives the file, or None."""
    windows = "Z:" + path.replace("/", "\\")
    out = subprocess.run([WINE, "winepath", "-s", windows], env=env, capture_output=True,
                         timeout=60).stdout.decode("latin-1").strip()
    name = out.replace("\\", "/").rsplit("/", 1)[-1]
    return name if "~" in name else None


@check("under wine: no line, build, backup, temporary or editor's file, no link out, any spelling")
def rule(exe, work, outside, env):
    site = copysite(work, "wine")
    os.mkdir(os.path.join(site, "lines"))
    for name in ("site.elems.txt", "index.tree.txt"):
        shutil.copy(os.path.join(site, name), os.path.join(site, "lines", name))
    with open(os.path.join(site, "build.vant.txt"), "ab") as f:
        f.write(b'public\\extra.html, "lines\\index.tree.txt", "LINES\\SITE.ELEMS.TXT", "", ""\n')
    run.makerefusedfiles(site, outside)
    short = shortname(env, os.path.join(site, "lines", "site.elems.txt"))
    table = list(WINDOWSREFUSED)
    if short:
        table.append((f"/lines/{short}", "the short name of a line file"))
        table.append((f"/LINES/{short.lower()}", "the short name in small letters"))
    saved = run.REFUSED
    run.REFUSED = saved + table
    server = Server([WINE, exe], site, "--root", ".", env=env)
    try:
        expectrefused(server, "at first")
        status, _ = server.get("/public/extra.html")
        expect(status == b"HTTP/1.1 200 OK", f"the page of the backslash statement: {status!r}")
        status, _ = server.get("/public/index.html", host="evil.example")
        expect(status == b"HTTP/1.1 421 Misdirected Request", f"a foreign Host: {status!r}")
        mark = len(server.lines)
        os.rename(os.path.join(site, "build.vant.txt"), os.path.join(site, "away.txt"))
        server.waitfor(run.buildline(0, r"build\.vant\.txt changed"), mark)
        expectrefused(server, "with the build file gone")
        mark = len(server.lines)
        os.rename(os.path.join(site, "away.txt"), os.path.join(site, "build.vant.txt"))
        server.waitfor(run.buildline(4, r"build\.vant\.txt changed"), mark)
        expectrefused(server, "after it came back")
    finally:
        run.REFUSED = saved
        expect(server.stop() == 0, "no clean end")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    args = parser.parse_args()
    exe = os.path.abspath(args.exe)
    env = dict(os.environ, WINEDEBUG="-all")
    env.setdefault("WINEDLLOVERRIDES", "mscoree,mshtml=")
    run.STARTWAIT = 90.0
    run.WAIT = 30.0
    work = tempfile.mkdtemp(prefix="vantrel-serve-wine-")
    try:
        outside = os.path.join(work, "outside")
        os.mkdir(outside)
        with open(os.path.join(outside, "secret.txt"), "w") as f:
            f.write("secret\n")
        rule(exe, work, outside, env)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"{run.results['passed']} passed, {run.results['failed']} failed")
    return 1 if run.results["failed"] else 0


if __name__ == "__main__":
    sys.exit(main())
