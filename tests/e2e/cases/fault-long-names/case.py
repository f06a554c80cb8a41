"""Names of 10,000 bytes, made at run time: an element name and an attribute
value, an HTMX binding for that element, a magic insert of a 10,000-byte
name, and an include name of 10,000 bytes (reported missing). A page name and
a tree file name of 10,000 bytes are too long for the system (7206): those
statements are given up with their error line and the last one is written."""

L = "long_" + "x" * 9995  # an element
M = "sec_" + "y" * 9996  # placed by a magic insert
V = "v" * 10000  # an attribute value
Z = "z" * 10000  # an include name that no file has
PAGE = "p" * 9995 + ".html"
TREE = "t" * 9996 + ".txt"
LONGEST = "a" * 254  # no extension: the backup name appends ".BAK"
OLD = b"<p>The page people care about</p>\r\n"


def setup(case):
    assert len(L) == len(M) == len(V) == len(Z) == len(PAGE) == len(TREE) == 10000
    case.write("build.vant.txt", (
        '%s, "t.txt", "e.txt", "h.txt", ""\n'
        'x.html, "%s", "e.txt", "h.txt", ""\n'
        '%s, "t.txt", "e.txt", "h.txt", ""\n'
        'index.html, "t.txt", "e.txt", "h.txt", ""\n' % (PAGE, TREE, LONGEST)).encode())
    case.write(LONGEST, OLD)
    case.expected[LONGEST] = OLD
    case.write("t.txt", ('~, ["%s", "m", "inc"]\n' % L).encode())
    case.write("e.txt", (
        '%s, "div", [nv("class", "%s")]\n'
        'm, "t", [v("before !=!%s after")]\n'
        '%s, "section", [v("inner")]\n'
        'inc, "t", [v("@%s")]\n' % (L, V, M, M, Z)).encode())
    case.write("h.txt", ('%s, "click", "", "", "", "", []\n' % L).encode())
    missing = "File %s missing. Can't be included!\n" % Z
    case.console = (missing + "Error 7206 when processing output (Source position: {pos})\n" +
                    "Error 7206 when processing tree (Source position: {pos})\n" +
                    missing + "Error 1135 when processing output (Source position: {pos})\n" +
                    missing + "Wrote index.html\n").encode()
    case.files = ["build.vant.txt", "t.txt", "e.txt", "h.txt", LONGEST, "index.html"]
    case.expected["index.html"] = (
        '<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n'
        '        <div id="%s" \r\n'
        '            hx-trigger="click" \r\n'
        '             class="%s" ></div>\r\n'
        '    before \r\n'
        '    <section id="%s">inner</section>\r\n'
        ' after</body>\r\n\r\n</html>' % (L, V, M)).encode()
