"""Lines of 100 MB, made at run time: a text node of 100 MB in the elements
file goes into the page whole; a comment line of 100 MB in the tree file is
ignored; a build statement whose output name is 100 MB long cannot be
written (the system calls the name too long, 7206) and leaves nothing behind,
and the statements after it still run."""

SIZE = 100 * 1000 * 1000
# Not one byte repeated: a cut or doubled piece would show in the page.
TEXT = (b"0123456789abcdefghijklmnopqrstuvwxyz" * (SIZE // 36 + 1))[:SIZE]


def setup(case):
    case.write("big.elems.txt", b'p_big, "p", [v("' + TEXT + b'")]\n')
    case.write("t.txt", b"//" + TEXT + b'\n~, ["p_big"]\n')
    case.write("build.vant.txt", b'index.html, "t.txt", "big.elems.txt", "", ""\n' + b"n" * SIZE +
               b'.html, "t.txt", "big.elems.txt", "", ""\n' +
               b'after.html, "small.tree.txt", "", "", ""\n')
    case.expected["index.html"] = (
        b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        b'        <p id="p_big">' + TEXT + b"</p>\r\n    </body>\r\n\r\n</html>")
    case.timeout = 300
    # Under wine too the name is too long (7206): the Windows build refuses
    # names of MAX_PATH characters or more itself, as Windows does, before
    # wine would call one beyond every limit an invalid parameter (87).
