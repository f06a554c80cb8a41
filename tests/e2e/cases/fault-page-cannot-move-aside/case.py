"""Pages that cannot be moved aside: held.html is append-only (chattr +a),
and a file is bind-mounted over bound.html. Neither can be replaced, so each
gives its error line (7005 and 7032), and each page and its older backup keep
their bytes: the backup is never touched before the page has been replaced.
The next statement is written. Needs root on a native run (CI runs it as
root); elsewhere it is skipped."""

import os
import subprocess


def run(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT).returncode


def setup(case):
    if os.name != "posix" or case.wrapper:
        case.skip("append-only files and bind mounts need a native POSIX run")
    if os.geteuid() != 0:
        if os.environ.get("CI"):
            raise RuntimeError("this case needs root in CI")
        case.skip("chattr +a and mount --bind need root (CI runs this case as root)")
    case.write("t.txt", b'~, ["p_1"]\n')
    case.write("e.txt", b'p_1, "p", [v("new")]\n')
    case.write("build.vant.txt", b'held.html, "t.txt", "e.txt", "", ""\n'
                                 b'bound.html, "t.txt", "e.txt", "", ""\n'
                                 b'after.html, "t.txt", "e.txt", "", ""\n')
    before = {"held.html": b"the page people care about", "held.BAK": b"the page before",
              "bound.html": b"the bound page's own text", "bound.BAK": b"the bound page before"}
    for name, data in before.items():
        case.write(name, data)
    source = case.write("mounted.txt", b"the mounted file", case.tmp)
    held = os.path.join(case.site, "held.html")
    bound = os.path.join(case.site, "bound.html")
    if run("chattr", "+a", held) != 0:
        case.skip("this file system has no append-only files")
    case.cleanups.append(lambda: run("chattr", "-a", held))
    if run("mount", "--bind", source, bound) != 0:
        raise RuntimeError("mount --bind failed")
    case.cleanups.append(lambda: run("umount", bound))
    case.console = (b"Error 7005 when processing output (Source position: {pos})\n"
                    b"Error 7032 when processing output (Source position: {pos})\n"
                    b"Wrote after.html\n")
    case.expected.update({"held.html": before["held.html"], "held.BAK": before["held.BAK"],
                          "bound.html": b"the mounted file", "bound.BAK": before["bound.BAK"]})
    case.files = sorted(list(before) + ["t.txt", "e.txt", "build.vant.txt", "after.html"])
    case.bound = bound
    case.before = before


def check(case, result):
    # Under the mount the page keeps its own text too.
    if run("umount", case.bound) != 0:
        return ["umount failed"]
    with open(case.bound, "rb") as f:
        if f.read() != case.before["bound.html"]:
            return ["bound.html lost its text under the mount"]
    return []
