"""A build file saved in the old code page (Windows-1252), which stored sites
may rely on: its names are not valid UTF-8, so on Windows they are read by
the ANSI code page (1252 under wine) and the files get the real letters
(under wine their Linux names are UTF-8). Natively the bytes are the name.
The console repeats the line file's bytes unchanged in both."""

import os

TREE = b'~, ["p_1"]\n'
ELEMS = b'p_1, "p", [v("@men\xfc.txt")]\n'
BUILD = b'caf\xe9.html, "t.txt", "e.txt", "", ""\n\xfcber/stra\xdfe.html, "t.txt", "e.txt", "", ""\n'
PAGE = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        b"        <p id=\"p_1\">Men\xfc</p>\r\n    </body>\r\n\r\n</html>")


def setup(case):
    # What the site's own names are on the Linux side: the UTF-8 of the
    # letters under wine, the code page's bytes natively.
    if case.wrapper:
        name = lambda b: b.decode("cp1252")
    else:
        name = os.fsdecode
    case.write("t.txt", TREE)
    case.write("e.txt", ELEMS)
    case.write(name(b"men\xfc.txt"), b"Men\xfc")
    case.write("build.vant.txt", BUILD)
    case.write(name(b"\xfcber") + "/.keep", b"")
    pages = [b"caf\xe9.html", b"\xfcber/stra\xdfe.html"]
    case.console = b"".join(b"Wrote " + p + b"\n" for p in pages)
    case.expected.update({name(p): PAGE for p in pages})
    case.files = ["t.txt", "e.txt", name(b"men\xfc.txt"), "build.vant.txt",
                  name(b"\xfcber") + "/.keep"] + [name(p) for p in pages]
