#!/usr/bin/env python3
"""`vantrel-dev publish` against the real executables: a site built twice by
vantrel (so its web root holds pages and their backups), with every kind of
file that must stay out of a published copy beside files that must not; the
copy holds exactly the rest, byte for byte; a second publish writes nothing
(same inodes and times); a changed file is the only one written again.

Usage: run.py --exe VANTREL-DEV --vantrel VANTREL [--wrapper CMD] [-v]
"""

import argparse
import os
import shlex
import shutil
import subprocess
import sys
import tempfile

TIMEOUT = 120  # the first wine start in a fresh prefix is slow
LEFTOUT = "left out (backups, temporary, line and editor files)"

BUILD = (
    'public/index.html, "site.tree.txt", "public/data/site.elems.txt", "", ""\n'
    'public/sub/page.html, "site.tree.txt", "public/data/site.elems.txt", "", "public/data/site.alpine.txt"\n'
)
TREE = '~, ["p_hi"]\n'
ELEMS = 'p_hi, "p", [v("Hi")]\n'
ALPINE = 'p_hi, [nv("x-data", "{}")]\n'

# Files put into the web root beside the pages and their backups, and whether a
# published copy holds them.
WEBROOT = [
    ("css/site.css", b"body { margin: 0 }\n", True),
    ("img/logo.bin", bytes(range(256)) * 3, True),
    (".htaccess", b"Options -Indexes\n", True),
    ("backup.html", b"<p>not a backup</p>\n", True),
    ("#notes.html", b"an anchor-like name\n", True),
    ("a.original", b"x\n", True),
    ("swp.html", b"x\n", True),
    ("deep/er/file.txt", b"deep\n", True),
    ("Page.bak", b"old\n", False),
    ("sub/OTHER.Bak", b"old\n", False),
    (".~vt1234-5.tmp", b"half a page\n", False),
    ("sub/.~vt99-1.tmp", b"half a page\n", False),
    ("extra.vant.txt", b"x.html, \"a\", \"b\", \"\", \"\"\n", False),
    ("vantrel.settings.txt", b"debug(1)\n", False),
    ("sub/singletons.dat.txt", b"br\n", False),
    ("index.html~", b"editor backup\n", False),
    ("#index.html#", b"emacs autosave\n", False),
    (".index.html.swp", b"vim swap\n", False),
    (".index.html.swo", b"vim swap\n", False),
    ("css/site.css.orig", b"merge\n", False),
    ("css/site.css.rej", b"patch\n", False),
]


class Failure(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise Failure(message)


def tree(folder):
    files = {}
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, folder).replace(os.sep, "/")] = f.read()
    return files


def stamps(folder):
    """Each file's inode and time of last change: what a write would change."""
    result = {}
    for base, _, names in os.walk(folder):
        for name in names:
            st = os.stat(os.path.join(base, name))
            result[os.path.join(base, name)] = (st.st_ino, st.st_mtime_ns, st.st_ctime_ns)
    return result


def comparetrees(got, want, what):
    missing = sorted(set(want) - set(got))
    extra = sorted(set(got) - set(want))
    differ = sorted(rel for rel in set(got) & set(want) if got[rel] != want[rel])
    expect(not (missing or extra or differ),
           f"{what}: missing {missing}, unexpected {extra}, different bytes {differ}")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


class Runner:
    def __init__(self, args):
        self.exe = os.path.abspath(args.exe)
        self.vantrel = os.path.abspath(args.vantrel)
        self.wrapper = shlex.split(args.wrapper) if args.wrapper else []
        self.verbose = args.verbose
        self.scratch = os.path.realpath(tempfile.mkdtemp(prefix="vantrel-publish-"))

    def run(self, argv, cwd):
        result = subprocess.run(self.wrapper + argv, cwd=cwd, capture_output=True, timeout=TIMEOUT)
        out = result.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = result.stderr.decode("utf-8", "replace").replace("\r\n", "\n")
        if self.verbose:
            print(f"  $ {' '.join(argv)} (in {cwd}) -> {result.returncode}\n{out}{err}")
        return result.returncode, out, err

    def site(self, name):
        """A site built twice, its web root public/ with the files of WEBROOT; the files
        a published copy must hold."""
        site = os.path.join(self.scratch, name)
        write(os.path.join(site, "build.vant.txt"), BUILD.encode())
        write(os.path.join(site, "site.tree.txt"), TREE.encode())
        write(os.path.join(site, "public/data/site.elems.txt"), ELEMS.encode())
        write(os.path.join(site, "public/data/site.alpine.txt"), ALPINE.encode())
        os.makedirs(os.path.join(site, "public/sub"))
        for _ in range(2):
            status, _, err = self.run([self.vantrel], site)
            expect(status == 0, f"vantrel: {status} {err}")
        for rel, data, _ in WEBROOT:
            write(os.path.join(site, "public", rel), data)
        webroot = os.path.join(site, "public")
        files = tree(webroot)
        expect({"index.BAK", "sub/page.BAK", "index.html", "sub/page.html"} <= set(files),
               f"the built site holds {sorted(files)}")
        published = {rel: data for rel, data in files.items()
                     if rel in ("index.html", "sub/page.html")
                     or any(rel == r and keep for r, _, keep in WEBROOT)}
        leftout = len(files) - len(published)
        return site, webroot, published, leftout

    def shown(self, path):
        """A path as the program names it: under wine, on drive Z: with backslashes."""
        return "Z:" + path.replace("/", "\\") if self.wrapper else path

    def publish(self, site, dest, extra=()):
        return self.run([self.exe, "publish", dest] + list(extra), site)


def summary(r, root, dest, written, unchanged, leftout):
    return (f"vantrel-dev publish: {r.shown(root)} to {r.shown(dest)}: {written} written, {unchanged} unchanged, "
            f"{leftout} {LEFTOUT}\n")


def copies(r):
    """The first publish copies exactly the files to publish; the second writes nothing;
    after one file changes (same size, other bytes) only that file is written."""
    site, webroot, published, leftout = r.site("copies")
    dest = os.path.join(r.scratch, "copies-www")
    status, out, err = r.publish(site, dest)
    expect((status, err) == (0, "") and out == summary(r, webroot, dest, len(published), 0, leftout),
           f"first publish: {status}\n{out}{err}")
    comparetrees(tree(dest), published, "the published copy")

    before = stamps(dest)
    status, out, err = r.publish(site, dest)
    expect((status, err) == (0, "") and out == summary(r, webroot, dest, 0, len(published), leftout),
           f"second publish: {status}\n{out}{err}")
    expect(stamps(dest) == before, "the second publish of an unchanged site wrote a file")

    write(os.path.join(webroot, "css/site.css"), b"body { margin: 1 }\n")
    published["css/site.css"] = b"body { margin: 1 }\n"
    status, out, err = r.publish(site, dest)
    expect((status, err) == (0, "") and out == summary(r, webroot, dest, 1, len(published) - 1, leftout),
           f"publish after a change: {status}\n{out}{err}")
    comparetrees(tree(dest), published, "the copy after a change")
    after = stamps(dest)
    changed = sorted(os.path.relpath(p, dest) for p in after if after[p] != before.get(p))
    expect(changed == ["css/site.css"], f"publish after one change wrote {changed}")

    # A file of the destination that the web root lacks stays; one that is in the way of
    # a file is reported and the rest is published.
    write(os.path.join(dest, "kept.txt"), b"the server's own\n")
    shutil.rmtree(os.path.join(dest, "img"))
    os.makedirs(os.path.join(dest, "img", "logo.bin"))
    status, out, err = r.publish(site, dest)
    expect(status == 1 and err.startswith("vantrel-dev publish: cannot write ") and err.count("\n") == 1
           and out == summary(r, webroot, dest, 0, len(published) - 1, leftout).replace("\n", ", 1 failed\n"),
           f"publish over a folder: {status}\n{out}{err}")
    expect(os.path.isfile(os.path.join(dest, "kept.txt")), "publish removed a file of the destination")


def roots(r):
    """--root names another web root; the default is the folder of all pages."""
    site, webroot, published, leftout = r.site("roots")
    dest = os.path.join(r.scratch, "roots-www")
    status, out, err = r.publish(site, dest, ["--root", "public/sub"])
    sub = {rel[4:]: data for rel, data in published.items() if rel.startswith("sub/")}
    expect(status == 0 and out.startswith(f"vantrel-dev publish: {r.shown(webroot + '/sub')} to {r.shown(dest)}: {len(sub)} written"),
           f"--root: {status}\n{out}{err}")
    comparetrees(tree(dest), sub, "the copy of --root public/sub")
    # A build file of another name, whose pages are all in public/sub.
    write(os.path.join(site, "other.vant.txt"), b'public/sub/page.html, "site.tree.txt", "", "", ""\n')
    dest2 = os.path.join(r.scratch, "roots-www2")
    status, out, err = r.publish(site, dest2, ["other"])
    expect(status == 0 and out.startswith(f"vantrel-dev publish: {r.shown(webroot + '/sub')} to {r.shown(dest2)}: "),
           f"publish with other.vant.txt: {status}\n{out}{err}")


def refused(r):
    """A destination in the web root, a destination that is a file, no build file."""
    site, webroot, _, _ = r.site("refused")
    write(os.path.join(r.scratch, "afile"), b"x\n")
    cases = [
        ([os.path.join(webroot, "www")], site),
        ([webroot], site),
        (["public/../public"], site),
        (["."], site),
        ([r.scratch], site),
        ([os.path.join(r.scratch, "afile")], site),
        ([os.path.join(r.scratch, "nobuild-www")], r.scratch),
        ([os.path.join(r.scratch, "noroot-www"), "--root", "nosuch"], site),
    ]
    for argv, cwd in cases:
        before = tree(r.scratch)
        status, out, err = r.publish(cwd, argv[0], argv[1:])
        expect(status == 1 and out == "" and err.startswith("vantrel-dev publish: ") and err.count("\n") == 1,
               f"publish {argv}: {status}\n{out}{err}")
        comparetrees(tree(r.scratch), before, f"publish {argv} wrote")
    status, out, err = r.run([r.exe, "publish"], site)
    expect(status == 2 and out == "" and err.count("\n") == 1, f"publish without DEST: {status}\n{out}{err}")


def links(r):
    """A link to a file of the web root is published as that file; one that leads out of
    the web root is left out."""
    if r.wrapper:
        return
    site, webroot, published, leftout = r.site("links")
    write(os.path.join(r.scratch, "secret.txt"), b"secret\n")
    os.symlink(os.path.join(r.scratch, "secret.txt"), os.path.join(webroot, "secret.txt"))
    os.symlink("css/site.css", os.path.join(webroot, "same.css"))
    published["same.css"] = published["css/site.css"]
    dest = os.path.join(r.scratch, "links-www")
    status, out, err = r.publish(site, dest)
    expect(status == 0 and out == summary(r, webroot, dest, len(published), 0, leftout + 1),
           f"publish with links: {status}\n{out}{err}")
    comparetrees(tree(dest), published, "the copy with links")
    expect(not os.path.islink(os.path.join(dest, "same.css")), "a link was copied as a link")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--vantrel", required=True)
    parser.add_argument("--wrapper", default="")
    parser.add_argument("-v", "--verbose", action="store_true")
    r = Runner(parser.parse_args())
    failed = 0
    for test in (copies, roots, refused, links):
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
