"""A build file of 100,000 statements, made at run time. Every 10,000th line
is not a statement (its tree name is not quoted) and gets its error line at
start-up; the other 99,990 pages are written in file order, each with its
"Wrote" line, and the one page that existed before is kept as its backup."""

COUNT = 100000
OLD = b"<p>The page people care about</p>\r\n"
PAGE = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        b'        <p id="p_hello">Hello</p>\r\n    </body>\r\n\r\n</html>')


def isbad(i):
    return i % 10000 == 9999


def setup(case):
    if case.wrapper:
        case.skip("100,000 pages through wine take many minutes")
        return
    lines, console, files = [], [], ["build.vant.txt", "t.txt", "e.txt", "p00000.BAK"]
    for i in range(COUNT):
        name = "p%05d.html" % i
        if isbad(i):
            lines.append('%s, t.txt, "e.txt", "", ""\n' % name)
            console.append("Error 1403 when processing build statements (Source position: {pos})\n")
        else:
            lines.append('%s, "t.txt", "e.txt", "", ""\n' % name)
            files.append(name)
    console += ["Wrote %s\n" % name for name in files[4:]]
    case.write("build.vant.txt", "".join(lines).encode())
    case.write("p00000.html", OLD)
    case.console = "".join(console).encode()
    case.timeout = 300  # about 50 s against the sanitizer build here
    case.files = files
    case.expected["p00000.BAK"] = OLD
    for name in ("p00000.html", "p50000.html", "p99998.html"):
        case.expected[name] = PAGE
