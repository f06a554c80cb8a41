"""Memory runs out: a chain of 2,000 nested elements with the indentation
setting at 30,000 asks for pads that add up to tens of gigabytes. Under a
2 GiB limit of address space the program ends with the fatal-error report
("Out of memory", error 1001) instead of being killed, and the page that
existed is untouched."""

DEPTH = 2000
OLD = b"<p>The page people care about</p>\r\n"


def setup(case):
    case.limitmemory(2 * 1024 ** 3)
    tree = "".join('d%d, ["d%d"]\n' % (i, i + 1) for i in range(DEPTH)) + '~, ["d0"]\n'
    elems = "".join('d%d, "div", []\n' % i for i in range(DEPTH + 1))
    case.write("t.txt", tree.encode())
    case.write("e.txt", elems.encode())
    case.write("index.html", OLD)
    case.expected["index.html"] = OLD
