"""Older backups that carry rights of their own: 20 pages in one folder, each
with its page and its backup; the backups of the first six (those retired
first, so the spares the later pages would be written into) carry a POSIX
ACL that denies nobody (setfacl -m u:nobody:---), a user.* extended
attribute (setfattr) or a file flag (chattr +d). The run writes every page
as usual; afterwards no page and no backup carries an ACL entry, an extended
attribute or a flag (getfacl, getfattr, lsattr), and nobody can still read
every page and backup, as before the run. Needs root for the flag and for
reading as nobody, and the tools of the acl and attr packages; a file system
that takes no ACL, attribute or flag skips the case, except in CI (CI set),
where it fails."""

import os
import shutil
import subprocess

PAGES = ["p%02d" % i for i in range(20)]
NEW = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
       b'        <p id="p_1">new</p>\r\n    </body>\r\n\r\n</html>')
# The backups that carry rights, each with the command that gives them.
RIGHTS = {
    "p00.BAK": ["setfacl", "-m", "u:nobody:---"],
    "p01.BAK": ["setfacl", "-m", "u:nobody:---"],
    "p02.BAK": ["setfattr", "-n", "user.origin", "-v", "older"],
    "p03.BAK": ["setfattr", "-n", "user.origin", "-v", "older"],
    "p04.BAK": ["chattr", "+d"],
    "p05.BAK": ["chattr", "+d"],
}
TOOLS = ["setfacl", "getfacl", "setfattr", "getfattr", "chattr", "lsattr"]


def unavailable(case, reason):
    if os.environ.get("CI"):
        raise RuntimeError(reason)
    case.skip(reason)


def tool(*argv):
    return subprocess.run(list(argv), stdout=subprocess.PIPE, stderr=subprocess.STDOUT)


def rightsof(path):
    """What path carries beyond its mode: ACL entries, extended attributes,
    file flags; empty for none."""
    found = []
    acl = tool("getfacl", "--skip-base", "--omit-header", "--absolute-names", path).stdout.strip()
    if acl:
        found.append("ACL " + acl.decode(errors="replace").replace("\n", " "))
    attrs = [a for a in tool("getfattr", "--absolute-names", "-d", "-m", "-", path).stdout.splitlines()
             if a and not a.startswith(b"# file:")]
    if attrs:
        found.append("attributes " + b" ".join(attrs).decode(errors="replace"))
    flags = tool("lsattr", "-d", path).stdout.split(b" ", 1)[0]
    # e (extents) is the file system's own, set on every file.
    if flags.replace(b"-", b"").replace(b"e", b""):
        found.append("flags " + flags.decode(errors="replace"))
    return found


def readable(site, name):
    """Whether nobody can read the site's file name. The reader starts in the
    site (its folder is entered before it becomes nobody), so the folders
    above, such as a temporary folder of root's alone, do not count."""
    return subprocess.run(["cat", name], cwd=site, user="nobody", group="nogroup", stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def setup(case):
    if os.name != "posix":
        case.skip("ACLs, extended attributes and file flags are POSIX file system rights")
    if os.geteuid() != 0:
        unavailable(case, "file flags and reading as nobody need root (CI runs this case as root)")
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        unavailable(case, "%s not installed (packages acl, attr, e2fsprogs)" % ", ".join(missing))
    case.write("t.txt", b'~, ["p_1"]\n')
    case.write("e.txt", b'p_1, "p", [v("new")]\n')
    case.write("build.vant.txt", b"".join(b'%s.html, "t.txt", "e.txt", "", ""\n' % p.encode() for p in PAGES))
    for p in PAGES:
        case.write(p + ".html", b"old " + p.encode())
        # Longer than the new page, so a spare written over is cut shorter.
        case.write(p + ".BAK", b"older " + p.encode() + b" " + b"x" * 400)
    for name, argv in RIGHTS.items():
        given = tool(*(argv + [os.path.join(case.site, name)]))
        if given.returncode != 0:
            unavailable(case, "%s on this file system: %s" % (" ".join(argv), given.stdout.decode(errors="replace")))
    os.chmod(case.site, 0o755)
    for p in PAGES:
        if not readable(case.site, p + ".html"):
            raise RuntimeError("nobody cannot read %s.html before the run" % p)
    case.console = b"".join(b"Wrote %s.html\n" % p.encode() for p in PAGES)
    case.expected.update({p + ".html": NEW for p in PAGES})
    case.expected.update({p + ".BAK": b"old " + p.encode() for p in PAGES})
    case.files = sorted(["t.txt", "e.txt", "build.vant.txt"] + [p + s for p in PAGES for s in (".html", ".BAK")])


def check(case, result):
    problems = []
    for p in PAGES:
        for name in (p + ".html", p + ".BAK"):
            path = os.path.join(case.site, name)
            if not os.path.exists(path):
                continue  # the usual checks name it
            problems += ["%s carries %s" % (name, r) for r in rightsof(path)]
            if not readable(case.site, name):
                problems.append("nobody cannot read %s" % name)
    return problems
