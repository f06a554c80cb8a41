"""The endless-insert guard counts what the inserts add, not the page: a page
of 540 MB (more than the guard's 512 MiB) made by an include file, with one
ordinary magic insert, is written whole. The same big page with a text node
that inserts itself is still refused, and the run goes on. The include file
is made at run time."""

SIZE = 540 * 1000 * 1000
# Not one byte repeated: a cut or doubled piece would show in the page. No
# line feed, so the page holds the text unchanged.
TEXT = (b"0123456789abcdefghijklmnopqrstuvwxyz" * (SIZE // 36 + 1))[:SIZE]


def setup(case):
    case.write("big.txt", TEXT)
    case.write("build.vant.txt",
               b'index.html, "one.tree.txt", "e.txt", "", ""\n'
               b'loop.html, "loop.tree.txt", "e.txt", "", ""\n'
               b'after.html, "after.tree.txt", "e.txt", "", ""\n')
    case.write("one.tree.txt", b'~, ["big", "mark"]\n')
    case.write("loop.tree.txt", b'~, ["big", "loop"]\n')
    case.write("after.tree.txt", b'~, ["p_end"]\n')
    case.write("e.txt", b'big, "t", [v("@big.txt")]\n'
                        b'mark, "t", [v(" !=!p_end")]\n'
                        b'loop, "t", [v("again !=!loop")]\n'
                        b'p_end, "p", [v("The end")]\n')
    case.console = (b"Wrote index.html\n"
                    b"Magic inserts in loop.html never end (more than 1000000 inserts, "
                    b"or a page over 536870912 bytes); the page is not written.\n"
                    b"Wrote after.html\n")
    # The inserted element is laid out from the indentation the body left.
    case.expected["index.html"] = (
        b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>" + TEXT +
        b' \r\n    <p id="p_end">The end</p>\r\n</body>\r\n\r\n</html>')
    case.expected["after.html"] = (
        b"<!DOCTYPE html>\r\n<html >\r\n\r\n    <head></head>\r\n\r\n    <body>\r\n"
        b'        <p id="p_end">The end</p>\r\n    </body>\r\n\r\n</html>')
    case.files = ["build.vant.txt", "one.tree.txt", "loop.tree.txt", "after.tree.txt", "e.txt",
                  "big.txt", "index.html", "after.html"]
    case.timeout = 300
