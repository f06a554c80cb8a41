"""A statement whose page is the build file itself: the run holds its lock
on the build file, and on Windows too the page replaces it (its old text
becomes build.vant.BAK) and the statements after it are built, as on POSIX."""

TREE = b'~, ["p_1"]\n'
ELEMS = b'p_1, "p", [v("new")]\n'
BUILD = (b'build.vant.txt, "t.txt", "e.txt", "", ""\n'
         b'after.html, "t.txt", "e.txt", "", ""\n')
PAGE = (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        b"        <p id=\"p_1\">new</p>\r\n    </body>\r\n\r\n</html>")


def setup(case):
    case.write("t.txt", TREE)
    case.write("e.txt", ELEMS)
    case.write("build.vant.txt", BUILD)
    case.console = b"Wrote build.vant.txt\nWrote after.html\n"
    case.expected.update({"build.vant.txt": PAGE, "build.vant.BAK": BUILD, "after.html": PAGE})
    case.files = ["t.txt", "e.txt"] + sorted(case.expected)
