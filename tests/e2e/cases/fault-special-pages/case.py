"""Page names that are no file. On POSIX a FIFO (fifo.html) and, as root, a
device node like /dev/null made in the site (null.html) give 7005 and stay
what they are (the system's own /dev/null is not used: a faulty program
would move it away); the names Windows keeps for devices are
ordinary pages there. On Windows those names (nul.txt, CON, aux.html,
com1.htm) would swallow the page: they give 7123 and nothing is written.
The last page is written either way."""

import os
import stat

NAMES = ["nul.txt", "CON", "aux.html", "com1.htm"]
NEW = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
       b'        <p id="p_1">new</p>\r\n    </body>\r\n\r\n</html>')


def setup(case):
    case.write("t.txt", b'~, ["p_1"]\n')
    case.write("e.txt", b'p_1, "p", [v("new")]\n')
    native = os.name == "posix" and not case.wrapper
    pages = list(NAMES)
    if native:
        os.mkfifo(os.path.join(case.site, "fifo.html"))
        pages.append("fifo.html")
        if os.geteuid() == 0:
            os.mknod(os.path.join(case.site, "null.html"), stat.S_IFCHR | 0o666, os.makedev(1, 3))
            pages.append("null.html")
        else:
            case.skipstep("a device as a page", "mknod needs root (CI runs this case as root)")
    pages.append("after.html")
    case.write("build.vant.txt",
               b"".join(p.encode() + b', "t.txt", "e.txt", "", ""\n' for p in pages))
    console = b""
    for p in pages:
        if p in NAMES and case.wrapper:
            console += b"Error 7123 when processing output (Source position: {pos})\n"
        elif p in ("fifo.html", "null.html"):
            console += b"Error 7005 when processing output (Source position: {pos})\n"
        else:
            console += b"Wrote " + p.encode() + b"\n"
            case.expected[p] = NEW
    case.console = console
    case.native = native
    # Nothing else appears: no backup, no temporary file.
    case.files = sorted(["t.txt", "e.txt", "build.vant.txt", "after.html"] +
                        ([] if case.wrapper else NAMES) +
                        (["fifo.html"] if native else []) +
                        (["null.html"] if native and os.geteuid() == 0 else []))


def check(case, result):
    problems = []
    if case.native:
        if not stat.S_ISFIFO(os.lstat(os.path.join(case.site, "fifo.html")).st_mode):
            problems.append("fifo.html is no FIFO any more")
        null = os.path.join(case.site, "null.html")
        if os.path.lexists(null) and not stat.S_ISCHR(os.lstat(null).st_mode):
            problems.append("null.html is no device any more")
    return problems
