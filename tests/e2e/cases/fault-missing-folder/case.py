"""A page in a missing folder, and a page below a file: both are 7003 natively.
wine calls a name below a file an invalid name (7123), so under wine the
second line says so."""

import os


def setup(case):
    if case.wrapper:
        console = open(os.path.join(os.path.dirname(__file__), "console.txt"), "rb").read()
        first, second, rest = console.split(b"\n", 2)
        case.console = b"\n".join([first, second.replace(b"7003", b"7123"), rest])
