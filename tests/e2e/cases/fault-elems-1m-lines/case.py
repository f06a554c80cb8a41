"""An elements file of 1,000,000 lines, made at run time. Every 100,000th
line is not a record (its tag is not quoted): ten error lines, in line order,
after the whole file has been read. The page uses the first, a middle and the
last good element."""

COUNT = 1000000
USED = [0, 500000, 999998]


def isbad(i):
    return i % 100000 == 99999


def setup(case):
    lines = []
    for i in range(COUNT):
        tag = "p" if isbad(i) else '"p"'
        lines.append('n%d, %s, [v("%d")]\n' % (i, tag, i))
    case.write("big.elems.txt", "".join(lines).encode())
    case.timeout = 300  # about 50 s against the sanitizer build here
    errors = "Error 1403 when processing elems (Source position: {pos})\n" * (COUNT // 100000)
    case.console = (errors + "Wrote index.html\n").encode()
    body = b"".join(b'\r\n        <p id="n%d">%d</p>\r\n    ' % (i, i) for i in USED)
    case.expected["index.html"] = (
        b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>" + body +
        b"</body>\r\n\r\n</html>")
