"""The name as written, in case too. On Windows, where names differ in case
only, a page written as INDEX.HTML over index.html becomes INDEX.HTML with
its backup INDEX.BAK, and the older backup about.bak of about.html becomes
about.BAK, as a delete and a rename would leave them: a case-sensitive web
server then serves the names of the build file. On POSIX the names differ,
and the pages are new files beside the old ones."""

TREE = b'~, ["p_1"]\n'
ELEMS = b'p_1, "p", [v("new")]\n'
BUILD = (b'INDEX.HTML, "t.txt", "e.txt", "", ""\n'
         b'about.html, "t.txt", "e.txt", "", ""\n'
         b'Same.html, "t.txt", "e.txt", "", ""\n')
PAGE = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        b"        <p id=\"p_1\">new</p>\r\n    </body>\r\n\r\n</html>")


def setup(case):
    case.write("t.txt", TREE)
    case.write("e.txt", ELEMS)
    case.write("build.vant.txt", BUILD)
    case.write("index.html", b"old index")
    case.write("about.html", b"old about")
    case.write("about.bak", b"older about")
    case.write("Same.html", b"old same")
    case.write("Same.BAK", b"older same")
    case.console = b"Wrote INDEX.HTML\nWrote about.html\nWrote Same.html\n"
    sources = ["t.txt", "e.txt", "build.vant.txt"]
    if case.wrapper:
        case.expected.update({"INDEX.HTML": PAGE, "INDEX.BAK": b"old index",
                              "about.html": PAGE, "about.BAK": b"old about",
                              "Same.html": PAGE, "Same.BAK": b"old same"})
    else:
        case.expected.update({"INDEX.HTML": PAGE, "index.html": b"old index",
                              "about.html": PAGE, "about.BAK": b"old about",
                              "about.bak": b"older about",
                              "Same.html": PAGE, "Same.BAK": b"old same"})
    case.files = sources + sorted(case.expected)
