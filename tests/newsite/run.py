#!/usr/bin/env python3
"""`vantrel-dev new` against the real executables: the starter's files land as
they are in data/starters (htmx and Alpine.js from the program's webscripts/
folder with the htmx starter), a folder that holds anything is refused unless
--force, and no file is ever written over. Each new site then passes
`vantrel-dev check` with no finding and `vantrel` builds exactly the pages
in tests/newsite/expected/<starter>/.

Usage: run.py --exe VANTREL-DEV --vantrel VANTREL [--wrapper CMD] [-v]
"""

import argparse
import os
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
STARTERS = os.path.join(ROOT, "data", "starters")
EXPECTED = os.path.join(HERE, "expected")
TIMEOUT = 120  # the first wine start in a fresh prefix is slow
SCRIPTS = ["htmx.min.js", "htmx.org-LICENSE.txt", "alpine.min.js", "alpinejs-LICENSE.txt"]
USESCRIPTS = {"htmx": True, "minimal": False}


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def tree(folder):
    """Every file below folder: relative name -> bytes (a link: its target)."""
    files = {}
    for base, dirs, names in os.walk(folder):
        for name in names + [d for d in dirs if os.path.islink(os.path.join(base, d))]:
            path = os.path.join(base, name)
            rel = os.path.relpath(path, folder).replace(os.sep, "/")
            if os.path.islink(path):
                files[rel] = b"-> " + os.fsencode(os.readlink(path))
            else:
                with open(path, "rb") as f:
                    files[rel] = f.read()
    return files


def comparetrees(got, want, what):
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    differ = sorted(rel for rel in set(got) & set(want) if got[rel] != want[rel])
    expect(not (missing or extra or differ),
           f"{what}: missing {missing}, unexpected {extra}, different bytes {differ}")


class Runner:
    def __init__(self, args):
        self.exe = os.path.abspath(args.exe)
        self.vantrel = os.path.abspath(args.vantrel)
        self.wrapper = shlex.split(args.wrapper) if args.wrapper else []
        self.verbose = args.verbose
        self.scratch = tempfile.mkdtemp(prefix="vantrel-new-")
        self.count = 0

    def folder(self, name):
        path = os.path.join(self.scratch, f"{self.count:02d}-{name}")
        self.count += 1
        os.makedirs(path)
        return path

    def run(self, argv, cwd):
        result = subprocess.run(self.wrapper + argv, cwd=cwd, capture_output=True, timeout=TIMEOUT)
        out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        if self.verbose:
            print(f"  $ {' '.join(argv)} (in {cwd}) -> {result.returncode}\n{out}{err}")
        return result.returncode, out, err

    def starter(self, name, exe=None):
        """The files a new site of this starter must hold, as the program's folder has them."""
        files = {rel: data for rel, data in tree(os.path.join(STARTERS, name)).items()}
        webscripts = os.path.join(os.path.dirname(exe or self.exe), "webscripts")
        if USESCRIPTS[name] and os.path.isdir(webscripts):
            for script in SCRIPTS:
                with open(os.path.join(webscripts, script), "rb") as f:
                    files["public/js/" + script] = f.read()
        return files

    def quiet(self, err, name):
        """Nothing on the error output, or only the line saying that the build could not
        fetch htmx and Alpine.js (then no webscripts/ is beside the program)."""
        webscripts = os.path.join(os.path.dirname(self.exe), "webscripts")
        if err == "" or not USESCRIPTS[name] or os.path.isdir(webscripts):
            return err == ""
        return err.startswith("vantrel-dev new: htmx and Alpine.js are not beside") and err.count("\n") == 1

    def builds(self, site, name):
        """The new site passes check with no finding, and vantrel writes the expected pages."""
        status, out, err = self.run([self.exe, "check"], site)
        expect((status, out, err) == (0, "", ""), f"check of the new site: {status}\n{out}{err}")
        before = tree(site)
        status, out, err = self.run([self.vantrel], site)
        expect(status == 0 and err == "", f"vantrel on the new site: {status}\n{err}")
        pages = {rel: data for rel, data in tree(site).items() if rel not in before}
        comparetrees(pages, tree(os.path.join(EXPECTED, name)), f"the pages of the {name} starter")


def newsites(r):
    """A new site in a missing folder, an empty one and the current one, for each starter."""
    for name, argv in [("htmx", []), ("htmx", ["--template", "htmx"]),
                       ("minimal", ["--template", "minimal"])]:
        for where in ("missing", "empty", "current"):
            work = r.folder(f"{name}-{where}")
            site = os.path.join(work, "site")
            if where != "missing":
                os.makedirs(site)
            cwd, folder = (site, []) if where == "current" else (work, ["site"])
            status, out, err = r.run([r.exe, "new"] + folder + argv, cwd)
            want = r.starter(name)
            expect(status == 0 and r.quiet(err, name), f"new {where} {argv}: {status}\n{out}{err}")
            shown = "." if where == "current" else "site"
            lines = [f'vantrel-dev new: wrote {len(want)} files of the starter "{name}" into {shown}',
                     "Next:"]
            if where != "current":
                lines.append("  cd site")
            lines.append("  vantrel-dev serve          builds the site, serves public/ and reloads "
                         "the page on every save")
            if where == "current":
                lines.append("  vantrel-dev check          names every mistake with its file and line")
            lines.append("  vantrel-dev publish DEST   copies public/ to DEST for the web, without "
                         "backups")
            expect(out == "\n".join(lines) + "\n", f"new {where} {argv}: the console says\n{out}")
            comparetrees(tree(site), want, f"new {where} {argv}")
            r.builds(site, name)


def refused(r):
    """Folders that new leaves alone, with the exit status and nothing written."""
    cases = [
        ("a file", lambda site: os.makedirs(site) or open(os.path.join(site, "notes.txt"), "w").close(), 1),
        ("a folder", lambda site: os.makedirs(os.path.join(site, "old")), 1),
        ("a hidden file", lambda site: os.makedirs(site) or open(os.path.join(site, ".git"), "w").close(), 1),
        ("is a file", lambda site: open(site, "w").close(), 1),
    ]
    for what, make, want in cases:
        work = r.folder("refused")
        site = os.path.join(work, "site")
        make(site)
        before = tree(work)
        status, out, err = r.run([r.exe, "new", "site"], work)
        expect(status == want and out == "" and err.count("\n") == 1 and err.startswith("vantrel-dev new: "),
               f"new into {what}: {status}\n{out}{err}")
        comparetrees(tree(work), before, f"new into {what} wrote")
    work = r.folder("usage")
    for argv in (["new", "--template", "nosuch"], ["new", "a", "b"], ["new", "--bogus"]):
        status, out, err = r.run([r.exe] + argv, work)
        expect(status == 2 and out == "" and err.count("\n") == 1, f"{argv}: {status}\n{out}{err}")
        expect(os.listdir(work) == [], f"{argv} wrote {os.listdir(work)}")


def force(r):
    """--force adds the starter's files and keeps every file that is there, byte for byte."""
    work = r.folder("force")
    site = os.path.join(work, "site")
    os.makedirs(os.path.join(site, "parts"))
    own = {"notes.txt": b"mine\n", "parts/nav.html": b"<nav>my own</nav>\n",
           "index.elems.txt": b"title, \"title\", [v(\"Mine\")]\n"}
    for rel, data in own.items():
        with open(os.path.join(site, rel), "wb") as f:
            f.write(data)
    readonly = os.path.join(site, "index.elems.txt")
    os.chmod(readonly, stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    links = {}
    if not r.wrapper:
        # A link that leads nowhere is a name that is there too: nothing is made through it.
        os.symlink(os.path.join(work, "elsewhere.txt"), os.path.join(site, "site.tree.txt"))
        links["site.tree.txt"] = b"-> " + os.fsencode(os.path.join(work, "elsewhere.txt"))
    status, out, err = r.run([r.exe, "new", "site", "--force"], work)
    want = r.starter("htmx")
    kept = sorted(rel for rel in want if rel in own or rel in links)
    expect(status == 0 and r.quiet(err, "htmx"), f"new --force: {status}\n{out}{err}")
    lines = out.split("\n")
    expect(lines[0] == f'vantrel-dev new: wrote {len(want) - len(kept)} files of the starter "htmx" into site',
           f"new --force says {lines[0]!r}")
    expect(sorted(line for line in lines if line.startswith("  kept ")) ==
           sorted(f"  kept site/{rel}: it was there already" for rel in kept), f"new --force says\n{out}")
    want.update(own)
    want.update(links)
    comparetrees(tree(site), want, "new --force")
    expect(not os.path.exists(os.path.join(work, "elsewhere.txt")), "new --force wrote through a link")
    # A second run finds every file there and writes none.
    status, out, err = r.run([r.exe, "new", "site", "--force"], work)
    expect(status == 0 and out.startswith('vantrel-dev new: wrote 0 files of the starter "htmx" into site\n'),
           f"second new --force: {status}\n{out}{err}")
    comparetrees(tree(site), want, "second new --force")


def programdata(r):
    """A vantrel-dev without its starters refuses; one without the scripts says so and
    writes the rest."""
    suffix = ".exe" if r.exe.endswith(".exe") else ""
    alone = r.folder("alone")
    shutil.copy2(r.exe, os.path.join(alone, "vantrel-dev" + suffix))
    exe = os.path.join(alone, "vantrel-dev" + suffix)
    status, out, err = r.run([exe, "new", "site"], alone)
    expect(status == 1 and out == "" and "is not beside the program" in err,
           f"new without starters: {status}\n{out}{err}")
    expect(not os.path.exists(os.path.join(alone, "site")), "new without starters made the folder")
    shutil.copytree(STARTERS, os.path.join(alone, "starters"))
    # Installed data may be read-only; the new site's files are the user's to edit all the same.
    for base, _, names in os.walk(os.path.join(alone, "starters")):
        for name in names:
            os.chmod(os.path.join(base, name), stat.S_IRUSR | stat.S_IRGRP | stat.S_IROTH)
    status, out, err = r.run([exe, "new", "site"], alone)
    expect(status == 0 and "htmx and Alpine.js are not beside the program" in err and err.count("\n") == 1,
           f"new without webscripts: {status}\n{out}{err}")
    comparetrees(tree(os.path.join(alone, "site")), r.starter("htmx", exe), "new without webscripts")
    for base, _, names in os.walk(os.path.join(alone, "site")):
        for name in names:
            mode = os.stat(os.path.join(base, name)).st_mode
            expect(mode & stat.S_IWUSR, f"the new site's {name} is read-only")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--vantrel", required=True)
    parser.add_argument("--wrapper", default="")
    parser.add_argument("-v", "--verbose", action="store_true")
    r = Runner(parser.parse_args())
    failed = 0
    for test in (newsites, refused, force, programdata):
        try:
            test(r)
            print(f"ok   {test.__name__}")
        except Failure as e:
            failed += 1
            print(f"FAIL {test.__name__}: {e}")
    if failed == 0:
        shutil.rmtree(r.scratch, ignore_errors=True)
    else:
        print(f"the folders are in {r.scratch}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
