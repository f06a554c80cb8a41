"""A run interrupted at every step of writing its pages: the site of
fault-kill-every-step, traced the same way, and for each system call that
touches the site a fresh copy of it built with a SIGINT delivered at that
call (strace's injection; the call itself still runs). The run finishes
the page it is writing and starts nothing more: it prints the "Wrote" lines
of the pages it wrote, in order, then the line saying it was interrupted,
and ends with status 130. Every page it wrote is new with its previous text
at the backup name; every other page and backup is exactly as before; no
temporary file is left. The same is done for the calls only a writer makes
with the pool of workers and one writer, where the pages written are those
whose "Wrote" lines were printed (strace counts the calls of each thread, so
a call that several threads make would get a SIGINT in each). A second SIGINT ends
the run at once with status 130. The case's own run is a complete run over
the untouched site. Under wine, where strace cannot aim at the program's
calls, Ctrl-C (a SIGINT to the wine process) comes after a number of
"Wrote" lines of a bigger site instead."""

import importlib.util
import os
import shutil
import signal
import subprocess

killsource = importlib.util.spec_from_file_location(
    "killcase", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fault-kill-every-step", "case.py"))
kill = importlib.util.module_from_spec(killsource)
killsource.loader.exec_module(kill)

INTERRUPTED = b"The run was interrupted; pages not listed above are as they were.\n"
problems = []


def setup(case):
    kill.fill(case.site)
    case.expected.update({p: kill.NEW for p in kill.PAGES})
    case.expected.update({"old.BAK": b"OLD old", "solo.BAK": b"OLD solo",
                          "sub/deep.BAK": b"OLD deep", "new.html": kill.NEW})
    case.files = sorted(list(kill.INPUTS) + list(kill.PAGES) + ["old.BAK", "solo.BAK", "sub/deep.BAK"])
    case.console = kill.WROTE
    if case.wrapper:
        interruptwine(case)
        return
    if os.name != "posix":
        case.skip("signals at a chosen system call need strace on a native POSIX run")
    if not shutil.which("strace"):
        if os.environ.get("CI"):
            raise RuntimeError("strace is not installed")
        case.skip("strace is not installed")
    scratch = os.path.join(case.tmp, "interrupt")
    settings = [{"VANTREL_WORKERS": "0"}, {"VANTREL_WRITERS": "1"}]
    writercalls = {"link", "linkat", "rename", "renameat", "renameat2", "ftruncate"}

    def run(prefix, site, env):
        return subprocess.run(prefix + [case.exe] + case.argv, cwd=site, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60,
                              env=dict(os.environ, **env))

    def fresh():
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        kill.fill(scratch)
        return scratch

    points = kill.killpoints(case, lambda prefix: run(prefix, fresh(), settings[0]))
    if len(points) < 20:
        problems.append("only %d points found" % len(points))
    interrupted = 0
    for env in settings:
        for call, n in points:
            if env is not settings[0] and call not in writercalls:
                continue
            site = fresh()
            at = "SIGINT at %s #%d (%s)" % (call, n, " ".join("%s=%s" % kv for kv in env.items()))
            result = run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + call,
                          "-e", "inject=%s:signal=SIGINT:when=%d" % (call, n)], site, env)
            out = result.stdout
            if result.returncode == 0 and INTERRUPTED not in out:
                continue  # with threads the run may make fewer calls of a kind
            interrupted += 1
            if result.returncode != 130:
                problems.append("%s: status %d" % (at, result.returncode))
            if not out.endswith(INTERRUPTED):
                problems.append("%s: the console ends %r" % (at, out[-200:]))
            wrote = [line[len(b"Wrote "):].decode() for line in out.split(b"\n") if line.startswith(b"Wrote ")]
            order = [p for p in kill.PAGES if p in wrote]
            if wrote != order:
                problems.append("%s: Wrote lines %r out of order" % (at, wrote))
            if env is settings[0] and wrote != list(kill.PAGES)[:len(wrote)]:
                problems.append("%s: on one thread the pages written %r are no prefix" % (at, wrote))
            for page, (backup, pagetexts, _) in kill.PAGES.items():
                text = kill.reador(site, page)
                previous = kill.BEFORE.get(page)
                if page in wrote:
                    if text != kill.NEW:
                        problems.append("%s: %s was reported but holds %r" % (at, page, (text or b"")[:40]))
                    if backup and kill.reador(site, backup) != previous:
                        problems.append("%s: the backup of %s is not its previous text" % (at, page))
                else:
                    if text != previous:
                        problems.append("%s: %s was not reported but changed" % (at, page))
                    if backup and kill.reador(site, backup) != kill.BEFORE.get(backup):
                        problems.append("%s: the backup of %s changed" % (at, page))
            for name in kill.leftovers(site):
                problems.append("%s: %s is left" % (at, os.path.relpath(name, site)))
            if len(problems) > 20:
                return
    if interrupted < len(points):
        problems.append("only %d runs of %d points were interrupted" % (interrupted, len(points)))

    # A second SIGINT, delivered at the first page's write and the next call
    # of that kind, ends the run at once.
    site = fresh()
    result = run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=write",
                  "-e", "inject=write:signal=SIGINT:when=1+1"], site, settings[0])
    if result.returncode != 130 or INTERRUPTED in result.stdout:
        problems.append("a second SIGINT: status %d, console %r" % (result.returncode, result.stdout[-200:]))


def interruptwine(case):
    """Under wine a SIGINT to the wine process is a Ctrl-C of the Windows
    program: sent after the 1st, 50th, 100th and 150th "Wrote" line of the
    site with 200 more pages. The status is STATUS_CONTROL_C_EXIT, of which
    wine's exit status keeps the low byte (0x3A)."""
    scratch = os.path.join(case.tmp, "interrupt")
    for lines in (1, 50, 100, 150):
        shutil.rmtree(scratch, ignore_errors=True)
        os.makedirs(scratch)
        kill.fill(scratch)
        pages = dict(kill.PAGES)
        pages.update(kill.extrapages(scratch))
        at = "Ctrl-C after %d lines" % lines
        proc = subprocess.Popen([case.wrapper, case.exe] + case.argv, cwd=scratch, stdin=subprocess.DEVNULL,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        out, seen = b"", 0
        for line in proc.stdout:
            out += line
            seen += line.startswith(b"Wrote ")
            if seen >= lines:
                break
        proc.send_signal(signal.SIGINT)
        out += proc.stdout.read()
        proc.wait()
        out = out.replace(b"\r\n", b"\n")
        if proc.returncode != 0xC000013A % 256 or not out.endswith(INTERRUPTED):
            problems.append("%s: status %d, console ends %r" % (at, proc.returncode, out[-200:]))
        wrote = {line[len(b"Wrote "):].decode() for line in out.split(b"\n") if line.startswith(b"Wrote ")}
        problems.extend(kill.invariant(scratch, at, pages))
        for page, (backup, pagetexts, _) in pages.items():
            text = kill.reador(scratch, page)
            if (text == kill.NEW) != (page in wrote):
                problems.append("%s: %s holds %r, reported %s" % (at, page, (text or b"")[:30], page in wrote))
        for name in kill.leftovers(scratch):
            problems.append("%s: %s is left" % (at, os.path.relpath(name, scratch)))


def check(case, result):
    return problems[:20]
