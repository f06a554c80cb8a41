"""FIFOs (with no writer, so that opening one for reading would wait for
ever) named as a tree, elements, HTMX and Alpine file and as an include:
each input gives its usual line at once (7005 as for a folder, the include's
"missing" line) and the run goes on. Native POSIX only (mkfifo); the run has
a short time-out, so a run that waits fails the case."""

import os

HELLO = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
         b'        <p id="p_hello">Hello</p>\r\n    </body>\r\n\r\n</html>')


def setup(case):
    if os.name != "posix" or case.wrapper or not hasattr(os, "mkfifo"):
        case.skip("FIFOs need a native POSIX run")
    fifos = ["tree.fifo", "elems.fifo", "htmx.fifo", "alpine.fifo", "inc.fifo"]
    for name in fifos:
        os.mkfifo(os.path.join(case.site, name))
    case.write("t.txt", b'~, ["p_hello"]\n')
    case.write("e.txt", b'p_hello, "p", [v("Hello")]\n')
    case.write("inc.elems.txt", b'p_hello, "p", [v("Hello")]\nx, "t", [v("@inc.fifo")]\n')
    case.write("inc.tree.txt", b'~, ["p_hello", "x"]\n')
    case.write("build.vant.txt", b'a.html, "tree.fifo", "e.txt", "", ""\n'
                                 b'b.html, "t.txt", "elems.fifo", "", ""\n'
                                 b'c.html, "t.txt", "e.txt", "htmx.fifo", ""\n'
                                 b'd.html, "t.txt", "e.txt", "", "alpine.fifo"\n'
                                 b'e.html, "inc.tree.txt", "inc.elems.txt", "", ""\n'
                                 b'f.html, "t.txt", "e.txt", "", ""\n')
    case.console = (b"Error 7005 when processing tree (Source position: {pos})\n"
                    b"Error 7005 when processing elems (Source position: {pos})\n"
                    b"Error 7005 when processing htmx (Source position: {pos})\n"
                    b"Error 7005 when processing alpine (Source position: {pos})\n"
                    b"File inc.fifo missing. Can't be included!\n"
                    b"Wrote e.html\n"
                    b"Wrote f.html\n")
    case.expected["f.html"] = HELLO
    case.files = sorted(fifos + ["t.txt", "e.txt", "inc.elems.txt", "inc.tree.txt", "build.vant.txt",
                                 "e.html", "f.html"])
    case.timeout = 20
