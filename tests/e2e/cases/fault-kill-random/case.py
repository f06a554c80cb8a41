"""Random kills over rebuilds of 1,500 existing pages (bench/gen site 1500,
with the settings of the environment, by default none). The footer include
of every page carries a generation marker, and each run gets the next
generation, so the three texts of a page at a kill (the older one at the
backup name, the old one at the page's, the new one being written) can be
told apart. The site is built twice first (every page with its backup), then
three complete runs are timed (the median counts). Then 40 runs are each killed (SIGKILL) at a
random moment, one in each fortieth of that time. After each kill every page
and its backup are one of (old, older), (old, old) or (new, old), each text
whole, never (new, older): the page's previous text is at the backup name
before the page changes. A complete run of the next generation follows each
kill: every page is then new, its backup is exactly what the page held
before that run, and no temporary file is left. Some kills must come while
pages are changing (some new, some old), or the kills missed the writes. The
case's own run is one more complete run.

Under wine the Windows process is the wine process the runner starts (wine
runs the program in the process it is started as): it is killed with
SIGKILL, as a closed console or Task Manager would end it. A run there takes
about fifty times as long, so one complete run is timed and 8 kills are
made, spread the same way."""

import os
import random
import shlex
import subprocess
import sys
import time

PAGES = 1500
GEN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "bench", "gen")
KILLS = 40
WINEKILLS = 8
MARKER = b"        <p>generation "
names = ["out/p%04d" % i for i in range(1, PAGES + 1)]
base = {}  # page name -> its text up to the marker's number, and after it
state = {}  # page name -> generations of (page, backup) now on disk
problems = []


def footer(site, generation):
    """The include every page shows, with this generation's marker at its end."""
    path = os.path.join(site, "footer.html")
    with open(path, "rb") as f:
        text = f.read().split(MARKER, 1)[0]
    with open(path, "wb") as f:
        f.write(text + MARKER + b"%d</p>\n" % generation)


def text(name, generation):
    head, tail = base[name]
    return head + b"%d" % generation + tail


def generation(name, data):
    """The generation whose whole text data is, else None."""
    if data is None or MARKER not in data:
        return None
    number = data.split(MARKER, 1)[1].split(b"<", 1)[0]
    if not number.isdigit() or data != text(name, int(number)):
        return None
    return int(number)


def command(case):
    return (shlex.split(case.wrapper) if case.wrapper else []) + [case.exe] + case.argv


def read(site, name):
    path = os.path.join(site, name)
    if not os.path.exists(path):
        return None
    with open(path, "rb") as f:
        return f.read()


def ondisk(site):
    """page name -> generations of (page, backup); None for no whole text."""
    return {n: (generation(n, read(site, n + ".html")), generation(n, read(site, n + ".BAK"))) for n in names}


def describe(g):
    return "no whole page" if g is None else "generation %d" % g


def complete(case, g, at, times=None):
    """A complete run of generation g; its problems. The state follows it.
    The run's time goes to times."""
    footer(case.site, g)
    start = time.monotonic()
    result = subprocess.run(command(case), cwd=case.site, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, timeout=300)
    if times is not None:
        times.append(time.monotonic() - start)
    found = []
    if result.returncode != 0 or b"Error" in result.stdout or (result.stderr and not case.wrapper):
        found.append("%s: status %d, console ends %r, stderr %r" % (
            at, result.returncode, result.stdout[-200:], result.stderr[-200:]))
    now = ondisk(case.site)
    for name, (page, backup) in now.items():
        if (page, backup) != (g, state[name][0]):
            found.append("%s: %s.html holds %s, its backup %s; expected generation %d, backup %s" % (
                at, name, describe(page), describe(backup), g, describe(state[name][0])))
    for dirpath, _, filenames in os.walk(case.site):
        found += ["%s: %s is left" % (at, n) for n in filenames if n.startswith(".~vt")]
    state.update(now)
    return found[:5]


def killed(case, g, moment, at):
    """A run of generation g killed at moment seconds; its problems, and
    whether some pages were new and others not."""
    footer(case.site, g)
    start = time.monotonic()
    proc = subprocess.Popen(command(case), cwd=case.site, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(max(0.0, start + moment - time.monotonic()))
    proc.kill()
    proc.wait()
    found, new = [], 0
    now = ondisk(case.site)
    for name, (page, backup) in now.items():
        old, older = state[name]
        new += page == g
        if (page, backup) not in ((old, older), (old, old), (g, old)):
            found.append("%s: %s.html holds %s, its backup %s (old: %s, older: %s, new: %s)" % (
                at, name, describe(page), describe(backup), old, older, g))
    state.update(now)
    return found[:5], 0 < new < PAGES


def setup(case):
    subprocess.run([sys.executable, GEN, "site", str(PAGES), case.site], check=True, stdout=subprocess.DEVNULL)
    for name in names:
        state[name] = (None, None)
    footer(case.site, 1)
    subprocess.run(command(case), cwd=case.site, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True)
    for name in names:
        head, tail = read(case.site, name + ".html").split(MARKER + b"1", 1)
        base[name] = (head + MARKER, tail)
        state[name] = (1, None)
    g = 2
    problems.extend(complete(case, g, "the second build"))
    times = []
    for _ in range(1 if case.wrapper else 3):
        g += 1
        problems.extend(complete(case, g, "a timed run", times))
    duration = sorted(times)[len(times) // 2]

    kills = WINEKILLS if case.wrapper else KILLS
    rng = random.Random()
    changing = 0
    for i in range(kills):
        moment = duration * (i + rng.random()) / kills
        at = "killed at %.3f s of %.3f s" % (moment, duration)
        found, mixed = killed(case, g + 1, moment, at)
        problems.extend(found)
        changing += mixed
        problems.extend(complete(case, g + 2, at + ", then a complete run"))
        g += 2
        if len(problems) > 20:
            break
    # About two thirds of the slices fall within the writes on this site; none
    # would mean the moments are wrong.
    if changing < max(2, kills // 8):
        problems.append("only %d of %d kills came while pages were changing (a complete run took %.3f s)" % (
            changing, kills, duration))
    footer(case.site, g + 1)
    state.update({n: (g + 1, g) for n in names})
    case.console = b"".join(b"Wrote %s.html\n" % n.encode() for n in names)


def check(case, result):
    found = []
    for name, (page, backup) in ondisk(case.site).items():
        if (page, backup) != state[name]:
            found.append("the complete run: %s.html holds %s, its backup %s" % (name, describe(page), describe(backup)))
    return problems[:20] + found[:5]
