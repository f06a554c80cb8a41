#!/usr/bin/env python3
"""End-to-end runner: runs the real vantrel executable on the fixture sites
under tests/e2e/cases/ and checks exit status, console text and written files.

Usage: run.py --exe PATH [--wrapper CMD] [--filter SUBSTRING] [-v]
              [--known-failing | --all]

The case layout is described in tests/e2e/README.md.
"""

import argparse
import importlib.util
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CASES = os.path.join(HERE, "cases")
DATA = os.path.join(ROOT, "data")

# Cases where the program disagrees with the expected output and the program
# is believed to be wrong. They are left out of the default run so that the
# suite stays green while they are open; `--known-failing` runs only them,
# `--all` runs everything. Empty this list as the program gets fixed.
KNOWN_FAILING = [
]

TIMEOUT = 120  # seconds per case; the first wine start in a fresh prefix is slow


class SkipCase(Exception):
    """Raised by a case hook that cannot run here; the message says why."""


class Case:
    """What a case hook (case.py) sees and may change. setup(case) runs after
    the case's files are in place and before the run; check(case, result)
    runs after the usual checks and returns a list of problems."""

    def __init__(self, name, casedir, tmp, site, prog, exe, argv, args):
        self.name = name
        self.casedir = casedir
        self.tmp = tmp  # the case's temporary folder, holding site/ and prog/
        self.site = site  # the current folder of the run
        self.prog = prog  # the program's folder
        self.exe = exe
        self.argv = argv  # the program's arguments; setup may replace them
        self.wrapper = args.wrapper  # None when the executable runs natively
        self.console = None  # bytes after the banner block, instead of console.txt
        self.expected = {}  # site name -> bytes, as if in expected/
        self.files = None  # site names, as if in a files list
        self.timeout = TIMEOUT
        self.stdout = None  # a file for the program's standard output instead of the pipe
        self.memorylimit = None  # bytes of address space for the run (RLIMIT_AS)
        self.cleanups = []  # callables run after the checks, also on failure

    def skip(self, reason):
        raise SkipCase(reason)

    def skipstep(self, step, reason):
        """Leaves one step of the case out with `skip NAME (step): reason`;
        the rest of the case runs. In CI (CI set) every step must run: the
        case fails instead."""
        if os.environ.get("CI"):
            raise RuntimeError("%s cannot run: %s" % (step, reason))
        print("skip %s (%s): %s" % (self.name, step, reason))
        sys.stdout.flush()

    def write(self, rel, data, folder=None):
        """Writes bytes to a file under the site (or under folder), making
        the folders on the way."""
        path = os.path.join(folder or self.site, rel)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def limitmemory(self, size):
        """Runs the program with at most size bytes of address space. A
        sanitizer build reserves far more than that for itself, and a wrapper
        would be limited instead of the program: the case is skipped then."""
        if os.name != "posix" or self.wrapper:
            self.skip("a memory limit needs a native POSIX run")
        with open(self.exe, "rb") as f:
            if b"__asan_init" in f.read():
                self.skip("a sanitizer build cannot run under a memory limit")
        self.memorylimit = size

    def mounttmpfs(self, rel, size):
        """Mounts a tmpfs of size bytes at the site folder rel, unmounted after
        the checks. It needs root: elsewhere the case is skipped, except in CI
        (CI set), where it then fails."""
        if os.name != "posix" or self.wrapper:
            self.skip("a tmpfs needs a native POSIX run")
        if os.geteuid() != 0 and not os.environ.get("CI"):
            self.skip("mounting a tmpfs needs root (CI runs this case as root)")
        path = os.path.join(self.site, rel)
        os.makedirs(path, exist_ok=True)
        mount = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=%d,mode=0755" % size, "tmpfs", path],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        if mount.returncode != 0:
            raise RuntimeError("mount of a tmpfs failed: %s" % mount.stdout.decode(errors="replace"))
        self.cleanups.append(lambda: subprocess.run(["umount", path], check=False))
        return path


def loadhook(casedir):
    """The case's case.py as a module, or None when it has none."""
    path = os.path.join(casedir, "case.py")
    if not os.path.exists(path):
        return None
    hooksource = importlib.util.spec_from_file_location("case_" + os.path.basename(casedir), path)
    module = importlib.util.module_from_spec(hooksource)
    hooksource.loader.exec_module(module)
    return module


class Result:
    """The finished run as a hook's check sees it."""

    def __init__(self, proc):
        self.status = proc.returncode
        self.console = normaliseconsole(proc.stdout)
        self.stderr = proc.stderr

BANNER = (
    b"Vantrel - Version: 0.55\n"
    b"A Simple Generator for HTML frontends that can also use HTMX and AlpineJS\n"
    b"Made by the Vantrel developers\n"
    b"Docs: docs/guide.md in the Vantrel sources\n"
    b"If Vantrel helps you, tell a friend: docs/guide.md#supporting-vantrel\n\n"
)
RULE = b"=" * 58


def bannerblock(argv):
    """The console text that every run begins with, for these arguments."""
    # The program joins its arguments with single blanks and skips leading
    # blanks and tabs; what is left is the build-file name, taken whole.
    cmdline = b" ".join(a.encode() for a in argv).lstrip(b" \t")
    if not cmdline:
        using = b"\nUsing the build file: 'build.vant.txt' from current folder\n"
    else:
        if not cmdline.endswith(b".vant.txt"):
            cmdline += b".vant.txt"
        using = b"\nUsing the build file: " + cmdline + b" specified by you\n"
    return BANNER + using + RULE + b"\n\n"


def readbytes(path):
    with open(path, "rb") as f:
        return f.read()


def readlines(path):
    """Lines of a small list file, without line ends; blank lines dropped."""
    text = readbytes(path).decode("utf-8").replace("\r\n", "\n")
    return [line for line in text.split("\n") if line.strip()]


def readargs(path):
    """The args file: one line, split on single blanks into arguments."""
    if not os.path.exists(path):
        return []
    text = readbytes(path).decode("utf-8")
    if text.endswith("\r\n"):
        text = text[:-2]
    elif text.endswith("\n"):
        text = text[:-1]
    if text == "":
        return []
    return text.split(" ")


POSITION = re.compile(rb"(Source position: |Pos:)\d+")


def normaliseconsole(data):
    data = data.replace(b"\r\n", b"\n")
    return POSITION.sub(rb"\1{pos}", data)


def matchconsole(expected, actual):
    """Compares the normalised console text with the expected text, in which
    {pos} stands for a position number (already normalised on both sides) and
    {any} for any text up to the end of the line. True when they agree."""
    if b"{any}" not in expected:
        return expected == actual
    pieces = [re.escape(p) for p in expected.split(b"{any}")]
    return re.fullmatch(b"[^\n]*".join(pieces), actual, re.DOTALL) is not None


def firstdiff(expected, actual):
    """A short description of the first difference, with repr of bytes."""
    n = 0
    limit = min(len(expected), len(actual))
    while n < limit and expected[n] == actual[n]:
        n += 1
    start = max(0, n - 30)
    return "at byte %d:\n      expected %r\n      actual   %r" % (
        n,
        expected[start : n + 50],
        actual[start : n + 50],
    )


def copytree(src, dst):
    """Copies src into dst, merging with what dst already holds."""
    for dirpath, dirnames, filenames in os.walk(src):
        rel = os.path.relpath(dirpath, src)
        target = os.path.normpath(os.path.join(dst, rel))
        if os.path.isfile(target):
            os.remove(target)  # a case may put a folder where a default file stands
        os.makedirs(target, exist_ok=True)
        for name in filenames:
            shutil.copyfile(os.path.join(dirpath, name), os.path.join(target, name))


def preparecase(casedir, tmp, exe):
    prog = os.path.join(tmp, "prog")
    site = os.path.join(tmp, "site")
    os.makedirs(prog)
    os.makedirs(site)
    exename = os.path.basename(exe)
    shutil.copy2(exe, os.path.join(prog, exename))
    singletons = os.path.join(DATA, "singletons.dat.txt")
    if os.path.exists(singletons):
        shutil.copyfile(singletons, os.path.join(prog, "singletons.dat.txt"))
    templates = os.path.join(DATA, "templates")
    if os.path.isdir(templates):
        copytree(templates, os.path.join(prog, "templates"))
    if os.path.isdir(os.path.join(casedir, "prog")):
        copytree(os.path.join(casedir, "prog"), prog)
    if os.path.exists(os.path.join(casedir, "no-singletons")):
        os.remove(os.path.join(prog, "singletons.dat.txt"))
    if os.path.isdir(os.path.join(casedir, "site")):
        copytree(os.path.join(casedir, "site"), site)
    # git keeps no file modes: the case lists the site files to make read-only.
    readonly = os.path.join(casedir, "readonly")
    if os.path.exists(readonly):
        for rel in readlines(readonly):
            os.chmod(os.path.join(site, rel), 0o444)
    # Placeholder files that only keep otherwise empty folders in git.
    for root in (prog, site):
        for dirpath, _, filenames in os.walk(root):
            if ".keep" in filenames:
                os.remove(os.path.join(dirpath, ".keep"))
    return os.path.join(prog, exename), site


def sitefiles(site):
    """Every file under the site, as names relative to it with "/"."""
    names = set()
    for dirpath, _, filenames in os.walk(site):
        for fname in filenames:
            names.add(os.path.relpath(os.path.join(dirpath, fname), site).replace(os.sep, "/"))
    return names


def runcase(name, args):
    """Runs one case; returns a list of problems (empty when it passes).
    Raises SkipCase when the case's hook cannot run here."""
    casedir = os.path.join(CASES, name)
    hook = loadhook(casedir)
    argv = readargs(os.path.join(casedir, "args"))
    with tempfile.TemporaryDirectory(prefix="vantrel-e2e-") as tmp:
        exe, site = preparecase(casedir, tmp, args.exe)
        case = Case(name, casedir, tmp, site, os.path.dirname(exe), exe, argv, args)
        try:
            if hook and hasattr(hook, "setup"):
                try:
                    hook.setup(case)
                except SkipCase:
                    raise
                except Exception as e:  # a broken hook fails its case, not the run
                    return ["case.py setup failed: %s: %s" % (type(e).__name__, e)]
            return checkcase(case, hook, args)
        finally:
            for cleanup in reversed(case.cleanups):
                cleanup()


def checkcase(case, hook, args):
    casedir, site, argv = case.casedir, case.site, case.argv
    problems = []
    command = shlex.split(args.wrapper) if args.wrapper else []
    command += [case.exe] + argv
    if args.verbose:
        print("    run: %s (in %s)" % (" ".join(shlex.quote(c) for c in command)[:300], site))
    limit = None
    if case.memorylimit:
        import resource

        def limit():
            resource.setrlimit(resource.RLIMIT_AS, (case.memorylimit, case.memorylimit))

    stdout = open(case.stdout, "wb") if case.stdout else subprocess.PIPE
    try:
        proc = subprocess.run(
            command,
            cwd=site,
            stdin=subprocess.DEVNULL,
            stdout=stdout,
            stderr=subprocess.PIPE,
            timeout=case.timeout,
            preexec_fn=limit,
        )
    except subprocess.TimeoutExpired:
        return ["timed out after %d s" % case.timeout]
    except OSError as e:
        return ["cannot run the program: %s" % e]
    finally:
        if case.stdout:
            stdout.close()
    if proc.stdout is None:
        proc.stdout = b""

    statusfile = os.path.join(casedir, "status")
    status = int(readlines(statusfile)[0]) if os.path.exists(statusfile) else 0
    if proc.returncode % 256 != status % 256:
        problems.append("exit status %d, expected %d" % (proc.returncode, status))

    actual = normaliseconsole(proc.stdout)
    whole = os.path.join(casedir, "console-whole.txt")
    if case.console is not None:
        expected = bannerblock(argv) + case.console
    elif os.path.exists(whole):
        expected = readbytes(whole)
    else:
        consolefile = os.path.join(casedir, "console.txt")
        rest = readbytes(consolefile) if os.path.exists(consolefile) else b""
        expected = bannerblock(argv) + rest
    if not matchconsole(expected, actual):
        problems.append("console differs " + firstdiff(expected, actual))

    wanted = {}
    expecteddir = os.path.join(casedir, "expected")
    if os.path.isdir(expecteddir):
        for dirpath, _, filenames in os.walk(expecteddir):
            for fname in sorted(filenames):
                want = os.path.join(dirpath, fname)
                wanted[os.path.relpath(want, expecteddir)] = readbytes(want)
    wanted.update(case.expected)
    for rel in sorted(wanted):
        got = os.path.join(site, rel)
        if not os.path.isfile(got):
            problems.append("file %s was not written" % rel[:200])
            continue
        gotbytes = readbytes(got)
        if wanted[rel] != gotbytes:
            problems.append("file %s differs %s" % (rel[:200], firstdiff(wanted[rel], gotbytes)))

    absentfile = os.path.join(casedir, "absent")
    if os.path.exists(absentfile):
        for rel in readlines(absentfile):
            if os.path.lexists(os.path.join(site, rel)):
                problems.append("file %s exists but should not" % rel)

    # The exact set of files afterwards: a half-written page or a temporary
    # file left behind shows here.
    filesfile = os.path.join(casedir, "files")
    listed = case.files
    if listed is None and os.path.exists(filesfile):
        listed = readlines(filesfile)
    if listed is not None:
        present = sitefiles(site)
        for rel in sorted(present - set(listed)):
            problems.append("file %s exists but is not listed in files" % rel[:200])
        for rel in sorted(set(listed) - present):
            problems.append("file %s is listed in files but does not exist" % rel[:200])

    # The program writes nothing to stderr; natively anything there is a
    # sanitizer's report or a crash message.
    if proc.stderr and not args.wrapper:
        problems.append("stderr: %r" % proc.stderr[:2000])

    if hook and hasattr(hook, "check"):
        problems += hook.check(case, Result(proc))

    if args.verbose or problems:
        if proc.stderr and args.wrapper:
            problems.append("stderr: %r" % proc.stderr[:400])
        if args.verbose:
            print("    exit status %d, console:" % proc.returncode)
            for line in normaliseconsole(proc.stdout).decode("latin-1").splitlines()[:200]:
                print("    | " + line[:300])
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--exe", required=True, help="the vantrel executable")
    parser.add_argument("--wrapper", help='command to run the executable through, e.g. "wine64"')
    parser.add_argument("--filter", default="", help="run only cases whose name contains this")
    parser.add_argument("-v", "--verbose", action="store_true", help="show commands and console output")
    group = parser.add_mutually_exclusive_group()
    group.add_argument("--known-failing", action="store_true", help="run only the known-failing cases")
    group.add_argument("--all", action="store_true", help="run known-failing cases too")
    args = parser.parse_args()
    args.exe = os.path.abspath(args.exe)
    if not os.path.isfile(args.exe):
        print("no executable at %s" % args.exe)
        print("0 passed, 1 failed")
        return 1

    names = sorted(
        n for n in os.listdir(CASES) if os.path.isdir(os.path.join(CASES, n)) and args.filter in n
    )
    for known in KNOWN_FAILING:
        if not os.path.isdir(os.path.join(CASES, known)):
            print("warning: known-failing case %s does not exist" % known)
    if args.known_failing:
        names = [n for n in names if n in KNOWN_FAILING]
    skipped = []
    if not args.known_failing and not args.all:
        skipped = [n for n in names if n in KNOWN_FAILING]
        names = [n for n in names if n not in KNOWN_FAILING]

    passed = failed = skippedcases = 0
    for name in names:
        try:
            problems = runcase(name, args)
        except SkipCase as reason:
            skippedcases += 1
            print("skip %s: %s" % (name, reason))
            sys.stdout.flush()
            continue
        if problems:
            failed += 1
            print("FAIL %s" % name)
            for p in problems:
                print("    " + p)
        else:
            passed += 1
            print("ok   %s" % name)
        sys.stdout.flush()
    if skipped:
        print("%d known-failing cases not run (--known-failing runs them)" % len(skipped))
    if skippedcases:
        print("%d passed, %d failed, %d skipped" % (passed, failed, skippedcases))
    else:
        print("%d passed, %d failed" % (passed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
