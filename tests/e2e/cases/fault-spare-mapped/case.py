"""Older backups mapped by another process: 20 pages in one folder, each with
its page and its backup, and a second process that maps every backup into
its memory (mmap, shared, then closes the files: only the mappings hold
them) before the run and reads the mappings after it. The run writes every
page as usual, pages and backups exact; the other process ends normally and
its mappings still hold each backup's old bytes, whole: a mapped backup was
never written over for another page, nor cut shorter (which would end the
reader with SIGBUS)."""

import os
import signal
import subprocess
import sys

PAGES = ["p%02d" % i for i in range(20)]
NEW = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
       b'        <p id="p_1">new</p>\r\n    </body>\r\n\r\n</html>')
# Maps each file named in its arguments, says so, and after a line on its
# standard input compares every mapping with the bytes the file held.
MAPPER = r'''
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.mmap.restype = ctypes.c_void_p
libc.mmap.argtypes = [ctypes.c_void_p, ctypes.c_size_t, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_long]
PROT_READ, MAP_SHARED = 1, 1
maps = []
for path in sys.argv[1:]:
    with open(path, "rb") as f:
        data = f.read()
    fd = os.open(path, os.O_RDONLY)
    at = libc.mmap(None, len(data), PROT_READ, MAP_SHARED, fd, 0)
    os.close(fd)
    if at in (None, ctypes.c_void_p(-1).value):
        sys.exit("mmap of %s failed: errno %d" % (path, ctypes.get_errno()))
    maps.append((path, at, data))
print("mapped", flush=True)
sys.stdin.readline()
wrong = [os.path.basename(p) for p, at, data in maps if ctypes.string_at(at, len(data)) != data]
print("changed: " + " ".join(wrong) if wrong else "unchanged", flush=True)
sys.exit(1 if wrong else 0)
'''
mapper = None


def older(p):
    # Longer than the new page, so a mapping of a backup written over and
    # cut to a new page's length would fault when read.
    return b"older " + p.encode() + b" " + b"x" * 9000


def setup(case):
    global mapper
    if os.name != "posix":
        case.skip("the mapping process is a POSIX one")
    case.write("t.txt", b'~, ["p_1"]\n')
    case.write("e.txt", b'p_1, "p", [v("new")]\n')
    case.write("build.vant.txt", b"".join(b'%s.html, "t.txt", "e.txt", "", ""\n' % p.encode() for p in PAGES))
    for p in PAGES:
        case.write(p + ".html", b"old " + p.encode())
        case.write(p + ".BAK", older(p))
    mapper = subprocess.Popen([sys.executable, "-c", MAPPER] + [os.path.join(case.site, p + ".BAK") for p in PAGES],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    case.cleanups.append(lambda: mapper.poll() is None and mapper.kill())
    ready = mapper.stdout.readline()
    if ready != b"mapped\n":
        raise RuntimeError("the mapping process said %r %r" % (ready, mapper.stderr.read()))
    case.console = b"".join(b"Wrote %s.html\n" % p.encode() for p in PAGES)
    case.expected.update({p + ".html": NEW for p in PAGES})
    case.expected.update({p + ".BAK": b"old " + p.encode() for p in PAGES})
    case.files = sorted(["t.txt", "e.txt", "build.vant.txt"] + [p + s for p in PAGES for s in (".html", ".BAK")])


def check(case, result):
    try:
        out, err = mapper.communicate(b"\n", timeout=30)
    except subprocess.TimeoutExpired:
        return ["the mapping process did not end"]
    if mapper.returncode < 0:
        return ["the mapping process was ended by %s" % signal.Signals(-mapper.returncode).name]
    if mapper.returncode != 0:
        return ["the mapping process ended with status %d: %r %r" % (mapper.returncode, out, err[-300:])]
    return []
