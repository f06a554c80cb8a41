"""Runs at the same time on one site, watched while they write. Three runs of the same build file start
together (the second and third wait for the build file's lock), and, on a
native POSIX run, a fourth run of another build file that names the same
pages overlaps them without a lock of its own. 300 pages exist with their
backups, and 100 are new. Every existing page is there with a whole text at
every look while they run. Every run prints only its "Wrote" lines, no error;
afterwards every page is new, every backup a whole earlier page, and no
temporary file is left. The case's own run is one more run after them."""

import os
import subprocess
import threading

N = 400
OLD = 300


def page(i):
    return ("p%03d.html" % i).encode()


def text(i):
    return (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
            b'        <p id="p_1">page ' + str(i).encode() + b"</p>\r\n    </body>\r\n\r\n</html>")


def wrote():
    return b"".join(b"Wrote " + page(i) + b"\n" for i in range(N))


problems = []


def setup(case):
    lines = []
    for i in range(N):
        case.write("e%03d.txt" % i, b'p_1, "p", [v("page ' + str(i).encode() + b'")]\n')
        lines.append(page(i) + b', "t.txt", "e%03d.txt", "", ""\n' % i)
        if i < OLD:
            case.write(page(i).decode(), b"old page %d" % i)
            case.write(page(i).decode().replace(".html", ".BAK"), b"older page %d" % i)
    case.write("t.txt", b'~, ["p_1"]\n')
    case.write("build.vant.txt", b"".join(lines))
    case.write("other.vant.txt", b"".join(reversed(lines)))
    command = ([case.wrapper] if case.wrapper else []) + [case.exe]
    runs = [[]] * 3
    if not case.wrapper:
        runs.append(["other"])
    # While the runs write, every page must be there with a whole text.
    done = threading.Event()

    def watch():
        while not done.is_set():
            for i in range(OLD):
                try:
                    with open(os.path.join(case.site, page(i).decode()), "rb") as f:
                        got = f.read()
                except OSError as e:
                    problems.append("while the runs wrote, %s: %s" % (page(i).decode(), e))
                    continue
                if got not in (text(i), b"old page %d" % i):
                    problems.append("while the runs wrote, %s held %r" % (page(i).decode(), got[:40]))

    watcher = threading.Thread(target=watch)
    watcher.start()
    procs = [subprocess.Popen(command + argv, cwd=case.site, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE)
             for argv in runs]
    for argv, proc in zip(runs, procs):
        out, _ = proc.communicate(timeout=300)
        out = out.replace(b"\r\n", b"\n")
        body = out[out.find(b"=" * 58):].split(b"\n", 2)[-1].lstrip(b"\n")
        want = wrote() if not argv else b"".join(reversed(wrote().splitlines(True)))
        if proc.returncode != 0 or body != want:
            problems.append("run %r: status %d, console after the banner %r" %
                            (argv, proc.returncode, body[:300]))
    done.set()
    watcher.join()
    for i in range(N):
        name = page(i).decode()
        backup = name.replace(".html", ".BAK")
        with open(os.path.join(case.site, name), "rb") as f:
            if f.read() != text(i):
                problems.append("%s is not the new page" % name)
        with open(os.path.join(case.site, backup), "rb") as f:
            if f.read() not in (text(i), b"old page %d" % i):
                problems.append("%s is no earlier page" % backup)
    for name in os.listdir(case.site):
        if name.startswith(".~vt"):
            problems.append("%s is left" % name)
    case.console = wrote()
    case.expected = {page(i).decode(): text(i) for i in range(N)}
    case.expected.update({page(i).decode().replace(".html", ".BAK"): text(i) for i in range(N)})


def check(case, result):
    return problems[:20]
