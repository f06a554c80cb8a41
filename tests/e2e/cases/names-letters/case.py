"""Pages, folders and includes named with letters beyond ASCII in a build
file saved as UTF-8: every page is written under its real name with its
include, and the console names it in the same bytes. On Windows the names
reach the system as UTF-16 (under wine the files then have these UTF-8
names on the Linux side, as natively)."""

TREE = b'~, ["p_1"]\n'
ELEMS = "p_1, \"p\", [v(\"@menü.txt\")]\n".encode()
BUILD = ("café.html, \"t.txt\", \"e.txt\", \"\", \"\"\n"
         "über/straße.html, \"t.txt\", \"e.txt\", \"\", \"\"\n"
         "工具 1/页.html, \"t.txt\", \"e.txt\", \"\", \"\"\n").encode()
PAGE = ("<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        "        <p id=\"p_1\">Menü – 工具</p>\r\n    </body>\r\n\r\n</html>").encode()


def setup(case):
    case.write("t.txt", TREE)
    case.write("e.txt", ELEMS)
    case.write("menü.txt", "Menü – 工具".encode())
    case.write("build.vant.txt", BUILD)
    case.write("über/.keep", b"")
    case.write("工具 1/.keep", b"")
    pages = ["café.html", "über/straße.html", "工具 1/页.html"]
    case.console = b"".join(b"Wrote " + p.encode() + b"\n" for p in pages)
    case.expected.update({p: PAGE for p in pages})
    case.files = ["t.txt", "e.txt", "menü.txt", "build.vant.txt", "über/.keep", "工具 1/.keep"] + pages
