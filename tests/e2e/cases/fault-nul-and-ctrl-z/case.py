r"""NUL bytes and Ctrl-Z (0x1A) in every kind of file, made at run time so
that each byte is visible here.

NUL: a line of a line file (build, tree, elements, HTMX, Alpine, singletons,
settings) ends at its first NUL, the rest of that line is dropped and the
next line is read as usual; an include file or template ends at its first
NUL. Ctrl-Z: a line of nothing else is blank; inside a quoted text or a name
it is an ordinary byte; right after a record's last field, where only blanks
may stand before the closing parenthesis the loader adds, it is error 1409;
after a settings record it is not looked at; the magic-insert pass skips it
before a name and stops a name at it.
"""

Z = b"\x1a"
N = b"\x00"

BUILD = (b'index.html, "t.txt", "e.txt", "h.txt", "a.txt"' + N + b" and the rest is gone\n" +
         Z + b"\n" +  # blank
         b'sub.html, "t.txt", "e.txt", "", ""' + Z + b"\n" +  # 1409
         b"z" + N + b'.html, "t.txt", "e.txt", "", ""\n' +  # cut to "z": no comma, ignored
         b'second.html, "t.txt", "e.txt", "h.txt", "a.txt"\n')

TREE = (b'~, ["p_a", "p' + Z + b'b", "m", "inc", "tpl", "p_nul"]\n' +
        b"//" + N + b" a comment with a NUL\n" +
        Z + Z + b"\n")

ELEMS = (b'p_a, "p", [v("A' + Z + b'")]\n' +
         b"p" + Z + b'b, "p", [v("B")]\n' +
         b'm, "t", [v("!=!' + Z + Z + b"card" + Z + b'")]\n' +
         b'card, "span", [v("C")]\n' +
         b'inc, "t", [v("@inc.html")]\n' +
         b'tpl, "t", [v("@tpl.html")]\n' +
         b'p_nul, "p", [v("before' + N + b'after")]\n' +  # cut inside the text: 1409
         b'x, "div", []' + Z + b"\n" +  # 1409
         N + b'y, "div", []\n')  # cut to nothing: ignored

HTMX = (b'p_a, "click", "", "", "", "", []' + N + b" rest\n" +
        b'p_a, "load", "", "", "", "", []' + Z + b"\n")  # 1409

ALPINE = (b"p" + Z + b'b, [n("x-cloak")]\n' +
          Z + b'p_a, [n("x-show")]\n' +  # a name that begins with Ctrl-Z: no such element
          b'p_a, [n("x-data")]' + N + Z + b"\n")

SINGLETONS = b"br\nimg" + Z + b"\nspan" + N + b"junk\n"  # br, "img" Ctrl-Z, span

SETTINGS = (b"indentation(2)" + N + b" ignored\n" +
            b"autoid(0)" + Z + b"\n" +
            b"debug(" + N + b"1)\n")  # cut to "debug(": 1401, reading stops, debug stays 0

BODY = (b"\r\n  <body>"
        b'\r\n    <p id="p_a" \r\n            x-data  \r\n            hx-trigger="click" \r\n'
        b"            >A" + Z + b"</p>\r\n  "
        b'\r\n    <p id="p' + Z + b'b" \r\n            x-cloak >B</p>\r\n  '
        b'\r\n  <span id="card">C' + Z +  # span is void: no end tag
        b"include" + Z + b" text"
        b"template"
        b"\r\n    <p></p>\r\n  "  # p_nul has no record; autoid 0 drops its id
        b"</body>\r\n")
PAGE = b"<!DOCTYPE html>\r\n<html >\r\n\r\n  <head></head>\r\n" + BODY + b"\r\n</html>"

E1409 = "Error 1409 when processing %s (Source position: {pos})\n"


def setup(case):
    for name, data in [("build.vant.txt", BUILD), ("t.txt", TREE), ("e.txt", ELEMS),
                       ("h.txt", HTMX), ("a.txt", ALPINE)]:
        case.write(name, data)
    case.write("inc.html", b"include" + Z + b" text" + N + b" never seen")
    case.write("singletons.dat.txt", SINGLETONS, case.prog)
    case.write("vantrel.settings.txt", SETTINGS, case.prog)
    case.write("templates/tpl.html", b"template" + N + b" cut", case.prog)
    statement = (E1409 % "elems") * 2 + E1409 % "HTMX"
    case.console = ((E1409 % "build statements") + statement + "Wrote index.html\n" + statement +
                    "Wrote second.html\n").encode()
    case.expected["index.html"] = PAGE
    case.expected["second.html"] = PAGE
    case.files = ["build.vant.txt", "t.txt", "e.txt", "h.txt", "a.txt", "inc.html", "index.html",
                  "second.html"]
