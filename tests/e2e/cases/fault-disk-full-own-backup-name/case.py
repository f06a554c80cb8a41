"""Disk full while writing a page named like its own backup (index.BAK): a
64 KiB tmpfs holds the page, and its new text is a megabyte. Such a page has
no backup to move it to, so its new text goes to a temporary file first; the
write fails with 7112, the page keeps its bytes, and neither the temporary
file nor a half-written page is left. A small page of the same kind on the
same tmpfs is then replaced whole, and the run goes on."""

OLD = b"<p>The page people care about</p>\r\n"
OLDSMALL = b"<p>The small page before</p>\r\n"
TEXT = b"x" * 1000000


def page(text):
    return (b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
            b'        <p id="p_hello">' + text + b"</p>\r\n    </body>\r\n\r\n</html>")


def setup(case):
    case.mounttmpfs("full", 64 * 1024)
    case.write("full/index.BAK", OLD)
    case.write("full/small.BAK", OLDSMALL)
    case.write("big.txt", b'p_hello, "p", [v("' + TEXT + b'")]\n')
    case.expected["full/index.BAK"] = OLD
    case.expected["full/small.BAK"] = page(b"Hello")
    case.expected["after.html"] = page(TEXT)
