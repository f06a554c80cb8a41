#!/usr/bin/env python3
"""End-to-end runner for `vantrel-dev check`: runs the real executable on the
small sites under tests/dev/cases/ and checks its exact report, its exit
status, its JSON report, and that it leaves the site as it was.

Usage: run.py --exe PATH [--vantrel PATH] [--wrapper CMD] [--filter SUBSTRING] [-v]

With --vantrel, the sites of the vantrel end-to-end cases are checked too:
on each, check must find as many unreadable lines as vantrel writes error
lines for them, since both come from the same loaders.

The case layout is described in tests/dev/README.md.
"""

import argparse
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(HERE, "cases")
DATA = os.path.join(ROOT, "data")
TIMEOUT = 120  # the first wine start in a fresh prefix is slow

FINDING = re.compile(r"^(.*):(\d+):(\d+): (error|warning|note): (.*?)(?: \(in pages? (.*)\))? \[(\w+)\]$")
FIELDS = {"file": str, "line": int, "column": int, "severity": str, "code": str,
          "message": str, "pages": int, "pagenames": list}

# Command lines that are not about a site: arguments, exit status, and what
# stdout must be (exact text, or a prefix ending in "...") or that stderr is
# one line.
USAGE = [
    (["--version"], 0, "vantrel-dev 0.55\n"),
    (["--help"], 0, "Vantrel's companion..."),
    (["check", "--help"], 0, "Run vantrel's loaders..."),
    ([], 2, None),
    (["chek"], 2, None),
    (["check", "--format", "xml"], 2, None),
    (["check", "--bogus"], 2, None),
]


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


def readlines(path):
    text = readbytes(path).decode("utf-8").replace("\r\n", "\n")
    return [line for line in text.split("\n") if line.strip()]


def snapshot(folder):
    """Every file under folder with its bytes, and every folder."""
    found = {}
    for base, dirs, files in os.walk(folder):
        for d in dirs:
            found[os.path.relpath(os.path.join(base, d), folder) + "/"] = None
        for f in files:
            path = os.path.join(base, f)
            found[os.path.relpath(path, folder)] = readbytes(path)
    return found


def copytree(src, dst):
    shutil.copytree(src, dst, dirs_exist_ok=True)
    for base, _, files in os.walk(dst):
        if ".keep" in files:
            os.remove(os.path.join(base, ".keep"))


class Run:
    def __init__(self, proc, prog):
        self.status = proc.returncode
        self.stdout = normalise(proc.stdout, prog)
        self.stderr = normalise(proc.stderr, prog)


def normalise(data, prog):
    """LF line ends, and the program's folder written as {prog}/ on both
    platforms (under wine it is a Z: path with backslashes)."""
    return normalisepath(data.decode("utf-8", errors="replace").replace("\r\n", "\n"), prog)


def normalisepath(text, prog):
    text = text.replace(prog + "/", "{prog}/")
    wine = "Z:" + prog.replace("/", "\\") + "\\"
    return text.replace(wine, "{prog}/")


def run(exe, wrapper, argv, cwd, prog):
    cmd = (shlex.split(wrapper) if wrapper else []) + [exe] + argv
    proc = subprocess.run(cmd, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          timeout=TIMEOUT)
    return Run(proc, prog)


def pagesummary(pages):
    """The pages as the text report names them."""
    if len(pages) > 3:
        return "%s, %s and %d more" % (pages[0], pages[1], len(pages) - 2)
    if len(pages) > 1:
        return ", ".join(pages[:-1]) + " and " + pages[-1]
    return pages[0] if pages else ""


def checkjson(text, textreport, prog):
    """Problems of a JSON report: its shape, and whether it names the same
    findings as the text report, in the same order."""
    try:
        findings = json.loads(text)
    except ValueError as e:
        return ["the JSON report does not parse: %s" % e]
    if not isinstance(findings, list):
        return ["the JSON report is no array"]
    problems = []
    for f in findings:
        for field, kind in FIELDS.items():
            if not isinstance(f.get(field), kind):
                problems.append("JSON finding without %s of type %s: %r" % (field, kind.__name__, f))
        if f.get("severity") not in ("error", "warning", "note"):
            problems.append("JSON finding with severity %r" % f.get("severity"))
    fromtext = []
    for line in textreport.split("\n"):
        m = FINDING.match(line)
        if m:
            fromtext.append((m.group(1), int(m.group(2)), int(m.group(3)), m.group(4),
                             m.group(5), m.group(6) or "", m.group(7)))
    fromjson = [(normalisepath(f.get("file", ""), prog), f.get("line"), f.get("column"), f.get("severity"),
                 f.get("message"), pagesummary(f.get("pagenames") or []), f.get("code"))
                for f in findings]
    for k, f in enumerate(findings):
        if len(f.get("pagenames") or []) != f.get("pages"):
            problems.append("JSON finding whose pages and pagenames differ: %r" % f)
        # One page is named only for a shared file.
        if f.get("pages") == 1 and k < len(fromtext) and fromtext[k][5] == "":
            fromjson[k] = fromjson[k][:5] + ("",) + fromjson[k][6:]
    if fromtext != fromjson:
        problems.append("the JSON report differs from the text report:\n      text %r\n      json %r"
                        % (fromtext, fromjson))
    return problems


def runcase(name, args):
    casedir = os.path.join(CASES, name)
    tmp = tempfile.mkdtemp(prefix="vantrel-dev-")
    try:
        site = os.path.join(tmp, "site")
        prog = os.path.join(tmp, "prog")
        os.makedirs(site)
        os.makedirs(prog)
        exe = os.path.join(prog, os.path.basename(args.exe))
        shutil.copy2(args.exe, exe)
        shutil.copy2(os.path.join(DATA, "singletons.dat.txt"), prog)
        copytree(os.path.join(DATA, "templates"), os.path.join(prog, "templates"))
        if os.path.exists(os.path.join(casedir, "example")):
            copytree(os.path.join(ROOT, "examples", "site"), site)
        if os.path.isdir(os.path.join(casedir, "site")):
            copytree(os.path.join(casedir, "site"), site)
        if os.path.isdir(os.path.join(casedir, "prog")):
            copytree(os.path.join(casedir, "prog"), prog)
        if os.path.exists(os.path.join(casedir, "no-singletons")):
            os.remove(os.path.join(prog, "singletons.dat.txt"))
        readonly = os.path.join(casedir, "readonly")
        if os.path.exists(readonly):
            for rel in readlines(readonly):
                os.chmod(os.path.join(site, rel), 0o444)
        argv = ["check"]
        if os.path.exists(os.path.join(casedir, "args")):
            argv += [a for a in readbytes(os.path.join(casedir, "args")).decode().strip().split(" ") if a]
        want = readbytes(os.path.join(casedir, "expected.txt")).decode("utf-8").replace("\r\n", "\n")
        wantstatus = 0
        if os.path.exists(os.path.join(casedir, "status")):
            wantstatus = int(readbytes(os.path.join(casedir, "status")).decode().strip())

        before = snapshot(site)
        problems = []
        text = run(exe, args.wrapper, argv, site, prog)
        if args.verbose:
            print("  %s: status %d\n%s" % (" ".join(argv), text.status, text.stdout))
        if text.stdout != want:
            problems.append("report differs:\n--- expected\n%s--- actual\n%s" % (want, text.stdout))
        if text.status != wantstatus:
            problems.append("exit status %d, expected %d" % (text.status, wantstatus))
        if text.stderr and not args.wrapper:
            problems.append("stderr: %s" % text.stderr)
        asjson = run(exe, args.wrapper, argv + ["--format", "json"], site, prog)
        problems += checkjson(asjson.stdout, text.stdout, prog)
        if asjson.status != wantstatus:
            problems.append("exit status %d with --format json, expected %d" % (asjson.status, wantstatus))
        if snapshot(site) != before:
            problems.append("the check changed the site's files")
        if args.vantrel and os.path.exists(os.path.join(casedir, "vantrel-agrees")):
            problems += outputagrees(args, site, prog, argv[1:], asjson.stdout)
        return problems
    finally:
        for base, dirs, files in os.walk(tmp):
            for n in dirs + files:
                path = os.path.join(base, n)
                if not os.path.islink(path):
                    os.chmod(path, stat.S_IRWXU)
        shutil.rmtree(tmp, ignore_errors=True)


OUTPUTLINE = re.compile(r"^Error (\d+) when processing output ", re.M)
OUTPUTCODES = ("nooutputfolder", "unwritablepage")


def outputagrees(args, site, prog, argv, report):
    """Problems where the error numbers check gives for pages that cannot be
    written differ from those vantrel writes when it builds the site."""
    findings = json.loads(report)
    found = [re.search(r"\(error (\d+)\)", f["message"]) for f in findings if f["code"] in OUTPUTCODES]
    found = [int(m.group(1)) if m else 0 for m in found]
    shutil.copy2(args.vantrel, prog)
    cmd = (shlex.split(args.wrapper) if args.wrapper else []) + [os.path.join(prog, os.path.basename(args.vantrel))]
    built = subprocess.run(cmd + argv, cwd=site, stdout=subprocess.PIPE, timeout=TIMEOUT)
    written = [int(n) for n in OUTPUTLINE.findall(built.stdout.decode("utf-8", "replace").replace("\r\n", "\n"))]
    if found != written:
        return ["check gives the errors %r for pages that cannot be written, vantrel writes %r"
                % (found, written)]
    return []


def runusage(args):
    """The command-line cases of USAGE; a list of problems."""
    problems = []
    tmp = tempfile.mkdtemp(prefix="vantrel-dev-")
    try:
        for argv, wantstatus, wantout in USAGE:
            r = run(args.exe, args.wrapper, argv, tmp, tmp)
            what = "vantrel-dev %s" % " ".join(argv)
            if r.status != wantstatus:
                problems.append("%s: exit status %d, expected %d" % (what, r.status, wantstatus))
            if wantout is None:
                lines = r.stderr.split("\n")
                if r.stdout or len(lines) != 2 or lines[1] != "" or "--help" not in lines[0]:
                    problems.append("%s: expected one line on stderr naming --help, got %r and %r"
                                    % (what, r.stdout, r.stderr))
            elif wantout.endswith("..."):
                if not r.stdout.startswith(wantout[:-3]):
                    problems.append("%s: stdout begins %r" % (what, r.stdout[:60]))
            elif r.stdout != wantout:
                problems.append("%s: stdout %r, expected %r" % (what, r.stdout, wantout))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    return problems


E2ECASES = os.path.join(ROOT, "tests", "e2e", "cases")
READERLINE = re.compile(rb"^Error 1\d{3} when processing (tree fragments|elems|HTMX|"
                        rb"AlpineJS \(or equiv\)|build statements|singletons) ", re.M)


def rune2esites(args):
    """Problems where check and vantrel disagree on the number of unreadable
    lines of an end-to-end case's site (cases with a hook are left out)."""
    problems = []
    for name in sorted(os.listdir(E2ECASES)):
        casedir = os.path.join(E2ECASES, name)
        if os.path.exists(os.path.join(casedir, "case.py")) or not os.path.isdir(os.path.join(casedir, "site")):
            continue
        tmp = tempfile.mkdtemp(prefix="vantrel-dev-")
        try:
            site = os.path.join(tmp, "site")
            prog = os.path.join(tmp, "prog")
            copytree(os.path.join(casedir, "site"), site)
            os.makedirs(prog)
            for exe in (args.exe, args.vantrel):
                shutil.copy2(exe, prog)
            shutil.copy2(os.path.join(DATA, "singletons.dat.txt"), prog)
            copytree(os.path.join(DATA, "templates"), os.path.join(prog, "templates"))
            if os.path.isdir(os.path.join(casedir, "prog")):
                for entry in os.listdir(os.path.join(casedir, "prog")):
                    old = os.path.join(prog, entry)
                    if os.path.isdir(old):
                        shutil.rmtree(old)
                    elif os.path.exists(old):
                        os.remove(old)
                copytree(os.path.join(casedir, "prog"), prog)
            if os.path.exists(os.path.join(casedir, "no-singletons")):
                os.remove(os.path.join(prog, "singletons.dat.txt"))
            argv = []
            if os.path.exists(os.path.join(casedir, "args")):
                argv = [a for a in readbytes(os.path.join(casedir, "args")).decode().rstrip("\r\n").split(" ") if a]
            cmd = shlex.split(args.wrapper) if args.wrapper else []
            built = subprocess.run(cmd + [os.path.join(prog, os.path.basename(args.vantrel))] + argv,
                                   cwd=site, stdout=subprocess.PIPE, timeout=TIMEOUT)
            shutil.rmtree(site)  # check sees the site as vantrel found it
            copytree(os.path.join(casedir, "site"), site)
            checked = run(os.path.join(prog, os.path.basename(args.exe)), args.wrapper,
                          ["check", "--format", "json"] + argv, site, prog)
            findings = json.loads(checked.stdout)
            found = sum(max(f["pages"], 1) for f in findings if f["code"] == "badline")
            written = len(READERLINE.findall(built.stdout.replace(b"\r\n", b"\n")))
            if found != written:
                problems.append("%s: vantrel writes %d error lines for unreadable lines, check finds %d"
                                % (name, written, found))
        finally:
            shutil.rmtree(tmp, ignore_errors=True)
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--exe", required=True)
    parser.add_argument("--vantrel", help="also compare with this vantrel on the e2e sites")
    parser.add_argument("--wrapper")
    parser.add_argument("--filter", default="")
    parser.add_argument("-v", "--verbose", action="store_true")
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)
    passed = failed = 0
    names = sorted(n for n in os.listdir(CASES) if args.filter in n)
    results = [(n, lambda n=n: runcase(n, args)) for n in names]
    if args.filter in "usage":
        results.append(("usage", lambda: runusage(args)))
    if args.vantrel and args.filter in "e2e-sites":
        args.vantrel = os.path.abspath(args.vantrel)
        results.append(("e2e-sites", lambda: rune2esites(args)))
    for name, fn in results:
        problems = fn()
        if problems:
            failed += 1
            print("FAIL %s" % name)
            for p in problems:
                print("    " + p)
        else:
            passed += 1
            if args.verbose:
                print("ok   %s" % name)
    print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
