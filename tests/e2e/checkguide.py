#!/usr/bin/env python3
"""Checks that every fenced block of docs/guide.md that follows a
'<!-- fixture: CASE/PATH -->' line holds the bytes of that e2e fixture file."""
import os, re, sys
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE)) if len(sys.argv) < 2 else sys.argv[1]
GUIDE = os.path.join(ROOT, "docs", "guide.md")
CASES = os.path.join(ROOT, "tests", "e2e", "cases")
# "dev/CASE/PATH" names a case of the vantrel-dev check suite.
DEVCASES = os.path.join(ROOT, "tests", "dev", "cases")
POS = re.compile(r"(Source position: |Pos:)\d+")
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
