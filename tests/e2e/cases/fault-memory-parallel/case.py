"""Large includes under a limit on the address space: 16 statements, each
including one of two 100 MB files, run where one statement after another
fits (about 300 MB) but all that a pool of 8 workers would render side by
side do not. The pool holds the bytes in flight within its budget, so the
run writes all 16 pages, exact, with the console of an ordinary run: once
with the suite's pool (the case's own run) and once with 8 workers. As root
on Linux, also with 8 workers in a memory cgroup of 1.2 GB (v1 or v2; in CI
the case fails without one). The includes are made here, not kept in the
sources."""

import hashlib
import os
import resource
import subprocess

PAGES = ["p%02d.html" % i for i in range(16)]
LINES = 1000000  # lines of 100 bytes: 100 MB per include
LIMIT = 1200000 * 1024  # bytes of address space, as ulimit -v 1200000
CGROUPLIMIT = 1200000000  # bytes of memory in the cgroup
HEAD = b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>"
TAIL = b"</body>\r\n\r\n</html>"
problems = []
digests = {}


def include(fill):
    return (fill * 99 + b"\n") * LINES


def setup(case):
    case.limitmemory(LIMIT)
    case.write("t.txt", b'~, ["p_1"]\n')
    for name, fill in (("a", b"a"), ("b", b"b")):
        text = include(fill)
        case.write(name + ".txt", text)
        case.write(name + ".e.txt", b'p_1, "t", [v("@' + name.encode() + b'.txt")]\n')
        digests[name] = hashlib.sha256(HEAD + text.replace(b"\n", b"\r\n") + TAIL).hexdigest()
    case.write("build.vant.txt", b"".join(
        p.encode() + b', "t.txt", "' + b"ab"[i % 2:i % 2 + 1] + b'.e.txt", "", ""\n' for i, p in enumerate(PAGES)))
    case.console = b"".join(b"Wrote " + p.encode() + b"\n" for p in PAGES)
    case.files = sorted(["t.txt", "a.txt", "b.txt", "a.e.txt", "b.e.txt", "build.vant.txt"] + PAGES)
    # The same site with 8 workers, in a copy of its own.
    site = os.path.join(case.tmp, "eight")
    subprocess.run(["cp", "-a", case.site, site], check=True)
    env = dict(os.environ, VANTREL_WORKERS="8")
    result = subprocess.run([case.exe] + case.argv, cwd=site, env=env, stdin=subprocess.DEVNULL,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120,
                            preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (LIMIT, LIMIT)))
    if result.returncode != 0:
        problems.append("with 8 workers: status %d, console ends %r" % (result.returncode, result.stdout[-300:]))
    if not result.stdout.endswith(case.console):
        problems.append("with 8 workers the console ends %r" % result.stdout[-300:])
    problems.extend("with 8 workers " + p for p in pagesright(site))
    if os.geteuid() == 0:
        incgroup(case)
    else:
        case.skipstep("the memory cgroup", "making a cgroup needs root (CI runs this case as root)")


def memorygroup():
    for root, limit in (("/sys/fs/cgroup/memory", "memory.limit_in_bytes"), ("/sys/fs/cgroup", "memory.max")):
        if not os.path.exists(os.path.join(root, "cgroup.procs")):
            continue
        group = os.path.join(root, "vantrel-e2e-%d" % os.getpid())
        try:
            os.mkdir(group)
        except OSError:
            continue
        if os.path.exists(os.path.join(group, limit)):
            return group, limit
        os.rmdir(group)
    return None, None


def incgroup(case):
    group, limit = memorygroup()
    if not group:
        case.skipstep("the memory cgroup", "no memory cgroup (v1 or v2) can be made here")
        return
    site = os.path.join(case.tmp, "cgroup")
    subprocess.run(["cp", "-a", case.site, site], check=True)
    env = dict(os.environ, VANTREL_WORKERS="8")
    try:
        with open(os.path.join(group, limit), "w") as f:
            f.write(str(CGROUPLIMIT))
        result = subprocess.run(["sh", "-c", 'echo $$ > "$0/cgroup.procs" && exec "$@"', group, case.exe] + case.argv,
                                cwd=site, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
    finally:
        # The group empties when the run ends.
        try:
            os.rmdir(group)
        except OSError as e:
            problems.append("the cgroup could not be removed: %s" % e)
    if result.returncode != 0:
        problems.append("in the memory cgroup: status %d, console ends %r" % (result.returncode, result.stdout[-300:]))
    if not result.stdout.endswith(case.console):
        problems.append("in the memory cgroup the console ends %r" % result.stdout[-300:])
    problems.extend("in the memory cgroup " + p for p in pagesright(site))
    subprocess.run(["rm", "-rf", site], check=False)


def pagesright(site):
    wrong = []
    for i, p in enumerate(PAGES):
        path = os.path.join(site, p)
        if not os.path.exists(path):
            wrong.append("%s is missing" % p)
            continue
        digest = hashlib.sha256()
        with open(path, "rb") as f:
            for block in iter(lambda: f.read(1 << 20), b""):
                digest.update(block)
        if digest.hexdigest() != digests["ab"[i % 2]]:
            wrong.append("%s is wrong (%d bytes)" % (p, os.path.getsize(path)))
    return wrong


def check(case, result):
    return problems + pagesright(case.site)
