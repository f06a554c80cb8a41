"""Disk full while writing a page: a 64 KiB tmpfs holds a page and its
backup, and the new page is a megabyte. The write fails with 7112, the page
and its backup keep their bytes, and no temporary file is left on the tmpfs.
A page that did not exist before fails the same way and leaves no
half-written page. The next statement is written."""

OLD = b"<p>The page people care about</p>\r\n"
OLDER = b"<p>The page before that</p>\r\n"
TEXT = b"x" * 1000000


def setup(case):
    case.mounttmpfs("full", 64 * 1024)
    case.write("full/index.html", OLD)
    case.write("full/index.BAK", OLDER)
    case.write("e.txt", b'p_hello, "p", [v("' + TEXT + b'")]\n')
    case.expected["full/index.html"] = OLD
    case.expected["full/index.BAK"] = OLDER
    case.expected["after.html"] = (
        b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        b'        <p id="p_hello">' + TEXT + b"</p>\r\n    </body>\r\n\r\n</html>")
