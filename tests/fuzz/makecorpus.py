#!/usr/bin/env python3
"""Makes the fuzz targets' seed corpus from the e2e fixture sites.

Usage: makecorpus.py [--out DIR]   (default: tests/fuzz/corpus)

Rewrites DIR/<target>/ for every target. The seeds are small and committed;
run this again when the e2e cases change. Cases whose inputs are made at run
time (a case.py hook) contribute only their committed files.
"""

import argparse
import hashlib
import os
import re
import shutil

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(ROOT, "tests", "e2e", "cases")
DATA = os.path.join(ROOT, "data")

# The fuzz targets read at most this many bytes of an input.
MAXLEN = 4096

RECORDTYPES = ["singleton", "build", "frag", "el", "on", "al"]
SETTINGS = 6

# A build line: the output (quoted or not) and four quoted file names.
BUILDLINE = re.compile(rb'^("[^"]*"|[^",]*)\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"\s*,\s*"([^"]*)"')


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


def lines(data):
    return data.replace(b"\r", b"").split(b"\n")


def recordtext(kind, line):
    """The record text the loader makes of one line, or None when ignored."""
    if kind == "singleton":
        if not line.startswith(b'"'):
            line = b'"' + line + b'"'
    elif line.startswith(b"//") or not line.strip(b" \t\n\v\f\r\x1a"):
        return None
    elif not line.startswith(b'"'):
        if b"," not in line:
            return None
        head, rest = line.split(b",", 1)
        line = b'"' + head + b'",' + rest
    return kind.encode() + b"(" + line + b")"


def buildfilename(casedir):
    argsfile = os.path.join(casedir, "args")
    if not os.path.exists(argsfile):
        return "build.vant.txt"
    name = readbytes(argsfile).decode("utf-8").rstrip("\r\n").lstrip(" \t")
    if not name:
        return "build.vant.txt"
    return name if name.endswith(".vant.txt") else name + ".vant.txt"


def kindsoffiles(site, buildname):
    """Site file name -> record kind, as the build file names them."""
    kinds = {}
    path = os.path.join(site, buildname)
    if not os.path.isfile(path):
        return kinds
    kinds[buildname] = "build"
    for line in lines(readbytes(path)):
        m = BUILDLINE.match(line)
        if not m:
            continue
        for kind, name in zip(["frag", "el", "on", "al"], m.groups()[1:]):
            if name:
                kinds[name.decode("latin-1")] = kind
    return kinds


def archive(casedir):
    """The case as one input of the whole-run target."""
    parts = []
    site = os.path.join(casedir, "site")
    argsfile = os.path.join(casedir, "args")
    if os.path.exists(argsfile):
        parts.append(b"=== args\n" + readbytes(argsfile))
    if os.path.isdir(site):
        for dirpath, dirnames, filenames in sorted(os.walk(site)):
            rel = os.path.relpath(dirpath, site)
            if rel != "." and not filenames and not dirnames:
                parts.append(b"=== " + rel.encode() + b"/\n")
            for name in sorted(filenames):
                if name == ".keep":
                    continue
                relname = os.path.normpath(os.path.join(rel, name))
                parts.append(b"=== " + relname.encode() + b"\n" + readbytes(os.path.join(dirpath, name)))
    prog = os.path.join(casedir, "prog")
    progfiles = {}
    if not os.path.exists(os.path.join(casedir, "no-singletons")):
        progfiles["singletons.dat.txt"] = readbytes(os.path.join(DATA, "singletons.dat.txt"))
    if os.path.isdir(prog):
        for dirpath, dirnames, filenames in os.walk(prog):
            rel = os.path.relpath(dirpath, prog)
            for name in filenames:
                if name != ".keep":
                    progfiles[os.path.normpath(os.path.join(rel, name))] = readbytes(
                        os.path.join(dirpath, name))
            if rel != "." and not filenames and not dirnames:
                progfiles[rel + "/"] = b""
    for name in sorted(progfiles):
        parts.append(b"=== prog/" + name.encode() + b"\n" + progfiles[name])
    readonly = os.path.join(casedir, "readonly")
    if os.path.exists(readonly):
        parts.append(b"=== readonly\n" + readbytes(readonly))
    return b"".join(p if p.endswith(b"\n") else p + b"\n" for p in parts)


# The program's own format texts with the arguments it gives them, and the
# formatting rules' examples.
FORMATSEEDS = [
    ([], b"a%%b"),
    ([("s", b"x")], b"%s-%s"),
    ([("s", b"x")], b"x"),
    ([("s", b"ab")], b'"%"'),
    ([("s", b"p"), ("s", b"tail")], b"</%s>\n%"),
    ([("i", 5)], b"%s"),
    ([("s", b"ab")], b"%5|%-5|%05|%-05|%.1|%1"),
    ([("i", -1)], b"% %u %x"),
    ([("u", 4294967295)], b"%"),
    ([("i", 255)], b"%x %o %c"),
    ([("h", -5)], b"%04d"),
    ([("c", 65)], b"%c%d"),
    ([("i", 7002), ("s", b"tree"), ("u", 12)], b"Error % when processing % (Source position: %)\n"),
    ([("s", b"index.html")], b"Wrote %\n"),
    ([("s", b"x"), ("s", b"y"), ("s", b"z")], b"%s and %s\n"),
    ([("s", b"kind"), ("s", b'"a", []')], b"%s(%s)"),
    ([("s", b"head"), ("s", b"rest")], b'"%s"%s'),
]


def formatseed(args, fmt):
    out = bytes([len(args)])
    for kind, value in args:
        if kind == "s":
            out += bytes([0, len(value)]) + value
        else:
            code = {"i": 1, "u": 2, "h": 3, "c": 4}[kind]
            out += bytes([code]) + (value & 0xFFFFFFFF).to_bytes(4, "little")
    return out + fmt


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--out", default=os.path.join(HERE, "corpus"))
    options = parser.parse_args()

    seeds = {t: {} for t in ["fuzz_termreader", "fuzz_loaders", "fuzz_wholerun",
                             "fuzz_firsttoken", "fuzz_format"]}

    def add(target, data):
        data = data[:MAXLEN]
        # Named by content, as libFuzzer names its inputs, so that a new case
        # adds seeds without renaming the others.
        if data:
            seeds[target][hashlib.sha1(data).hexdigest()] = data

    for case in sorted(os.listdir(CASES)):
        casedir = os.path.join(CASES, case)
        if not os.path.isdir(casedir):
            continue
        add("fuzz_wholerun", archive(casedir))
        site = os.path.join(casedir, "site")
        for name, kind in sorted(kindsoffiles(site, buildfilename(casedir)).items()):
            path = os.path.join(site, name)
            if not os.path.isfile(path):
                continue
            data = readbytes(path)
            add("fuzz_loaders", bytes([RECORDTYPES.index(kind)]) + data)
            for line in lines(data):
                text = recordtext(kind, line)
                if text is not None:
                    add("fuzz_termreader", bytes([RECORDTYPES.index(kind)]) + text)
                if line.strip():
                    add("fuzz_firsttoken", line)
        for progname, kind in [("singletons.dat.txt", "singleton"), ("vantrel.settings.txt", None)]:
            path = os.path.join(casedir, "prog", progname)
            if not os.path.isfile(path):
                continue
            data = readbytes(path)
            if kind is None:
                add("fuzz_loaders", bytes([SETTINGS]) + data)
                add("fuzz_termreader", bytes([SETTINGS]) + data)
                continue
            code = RECORDTYPES.index(kind)
            add("fuzz_loaders", bytes([code]) + data)
            for line in lines(data):
                add("fuzz_termreader", bytes([code]) + recordtext(kind, line))
    singletons = readbytes(os.path.join(DATA, "singletons.dat.txt"))
    add("fuzz_loaders", bytes([RECORDTYPES.index("singleton")]) + singletons)
    for fmtargs, fmt in FORMATSEEDS:
        add("fuzz_format", formatseed(fmtargs, fmt))

    for target, files in seeds.items():
        folder = os.path.join(options.out, target)
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
        print("%s: %d seeds" % (target, len(files)))


if __name__ == "__main__":
    main()
