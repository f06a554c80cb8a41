"""No threads to be had: the run is put in a pids cgroup that allows its
process alone (pids.max 1, so every thread it asks for is refused), over a
site of 12 pages that already have pages and backups. The pool cannot start
and the run builds one page after another, with the console, pages and
backups of an ordinary run and status 0. Needs root and a pids cgroup
(v1 or v2) on a native run; the case's own run is an ordinary one."""

import os
import subprocess

PAGES = ["p%02d.html" % i for i in range(12)]
NEW = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
       b'        <p id="p_1">new</p>\r\n    </body>\r\n\r\n</html>')
problems = []


def pidsgroup():
    for root in ("/sys/fs/cgroup/pids", "/sys/fs/cgroup/unified", "/sys/fs/cgroup"):
        if os.path.exists(os.path.join(root, "pids.max")) or os.path.exists(os.path.join(root, "cgroup.procs")):
            group = os.path.join(root, "vantrel-e2e-%d" % os.getpid())
            try:
                os.mkdir(group)
            except OSError:
                continue
            if os.path.exists(os.path.join(group, "pids.max")):
                return group
            os.rmdir(group)
    return None


def setup(case):
    if os.name != "posix" or case.wrapper:
        case.skip("a pids cgroup needs a native Linux run")
    if os.geteuid() != 0:
        if os.environ.get("CI"):
            raise RuntimeError("this case needs root in CI")
        case.skip("a pids cgroup needs root (CI runs this case as root)")
    case.write("t.txt", b'~, ["p_1"]\n')
    case.write("e.txt", b'p_1, "p", [v("new")]\n')
    case.write("build.vant.txt", b"".join(p.encode() + b', "t.txt", "e.txt", "", ""\n' for p in PAGES))
    for p in PAGES:
        case.write(p, b"old " + p.encode())
        case.write(p.replace(".html", ".BAK"), b"older " + p.encode())
    case.console = b"".join(b"Wrote " + p.encode() + b"\n" for p in PAGES)
    case.expected.update({p: NEW for p in PAGES})
    case.expected.update({p.replace(".html", ".BAK"): b"old " + p.encode() for p in PAGES})
    case.files = sorted(["t.txt", "e.txt", "build.vant.txt"] + PAGES + [p.replace(".html", ".BAK") for p in PAGES])
    group = pidsgroup()
    if not group:
        if os.environ.get("CI"):
            raise RuntimeError("no pids cgroup can be made")
        case.skip("no pids cgroup can be made here")
    try:
        with open(os.path.join(group, "pids.max"), "w") as f:
            f.write("1")
        # The run goes into the group before it starts, in a copy of the site.
        site = os.path.join(case.tmp, "limited")
        subprocess.run(["cp", "-a", case.site, site], check=True)
        result = subprocess.run(["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', group, case.exe] + case.argv,
                                cwd=site, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=60)
    finally:
        # The group empties when the run ends.
        try:
            os.rmdir(group)
        except OSError as e:
            problems.append("the cgroup could not be removed: %s" % e)
    if result.returncode != 0:
        problems.append("in the pids cgroup: status %d, stderr %r" % (result.returncode, result.stderr[-200:]))
    if not result.stdout.endswith(case.console):
        problems.append("in the pids cgroup the console ends %r" % result.stdout[-200:])
    for name, data in case.expected.items():
        with open(os.path.join(site, name), "rb") as f:
            if f.read() != data:
                problems.append("in the pids cgroup %s is wrong" % name)
    if sorted(os.listdir(site)) != case.files:
        problems.append("in the pids cgroup the site holds %r" % sorted(os.listdir(site)))


def check(case, result):
    return problems
