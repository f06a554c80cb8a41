#!/usr/bin/env python3
"""Checks that every fenced block of docs/guide.md that follows a
'<!-- fixture: CASE/PATH -->' line holds the bytes of that e2e fixture file.
A console block holds what the program prints, positions and all: the case
runs with --exe as the e2e runner runs it.

Usage: checkguide.py --exe PATH [ROOT]"""
import argparse, os, re, subprocess, sys, tempfile
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import run as e2e  # noqa: E402  (the runner's own way to set a case up)

parser = argparse.ArgumentParser()
parser.add_argument("--exe", required=True, help="the vantrel executable")
parser.add_argument("root", nargs="?", default=os.path.dirname(os.path.dirname(HERE)))
args = parser.parse_args()
ROOT = args.root
GUIDE = os.path.join(ROOT, "docs", "guide.md")
CASES = os.path.join(ROOT, "tests", "e2e", "cases")
# "dev/CASE/PATH" names a case of the vantrel-dev check suite.
DEVCASES = os.path.join(ROOT, "tests", "dev", "cases")
# The fixtures write {pos} for a position; the guide shows the number printed.
POS = re.compile(r"(Source position: |Pos:)\d+")


def printed(case, whole):
    """The console text of the case's run, after the banner block unless whole."""
    casedir = os.path.join(CASES, case)
    argv = e2e.readargs(os.path.join(casedir, "args"))
    with tempfile.TemporaryDirectory(prefix="vantrel-guide-") as tmp:
        exe, site = e2e.preparecase(casedir, tmp, os.path.abspath(args.exe))
        proc = subprocess.run([exe] + argv, cwd=site, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                              timeout=e2e.TIMEOUT)
    out = proc.stdout.replace(b"\r\n", b"\n")
    banner = e2e.bannerblock(argv)
    if not whole and out.startswith(banner):
        out = out[len(banner):]
    return out.decode("utf-8")


lines = open(GUIDE, encoding="utf-8").read().split("\n")
problems = checked = 0
used = set()
i = 0
while i < len(lines):
    m = re.match(r"^<!-- fixture: (\S+) -->$", lines[i])
    if not m:
        i += 1; continue
    rel = m.group(1)
    assert lines[i + 1].startswith("```"), rel
    j = i + 2
    body = []
    while lines[j] != "```":
        body.append(lines[j]); j += 1
    text = "\n".join(body)
    if rel.startswith("dev/"):
        path = os.path.join(DEVCASES, rel[4:])
        used.add(rel.split("/")[0] + "/" + rel.split("/")[1])
    else:
        path = os.path.join(CASES, rel)
        used.add(rel.split("/")[0])
    want = open(path, "rb").read().decode("utf-8")
    if "/expected/" in rel:
        ok = text == want.replace("\r\n", "\n")
    elif rel.endswith("console.txt") or rel.endswith("console-whole.txt"):
        ok = POS.sub(r"\1{pos}", text) + "\n" == want
        if ok and not rel.startswith("dev/"):
            shown = printed(rel.split("/")[0], rel.endswith("console-whole.txt"))
            ok = text + "\n" == shown
            if not ok:
                print("printed for %s:\n%s" % (rel, shown))
    else:
        ok = text + "\n" == want
    checked += 1
    if not ok:
        problems += 1
        print("differs: %s (guide line %d)" % (rel, i + 1))
    i = j + 1
cases = sorted(n for n in os.listdir(CASES) if n.startswith("guide-"))
cases += sorted("dev/" + n for n in os.listdir(DEVCASES) if n.startswith("guide-"))
for n in cases:
    if n not in used:
        problems += 1
        print("case %s is not shown in the guide" % n)
print("%d blocks checked, %d problems" % (checked, problems))
sys.exit(1 if problems else 0)
