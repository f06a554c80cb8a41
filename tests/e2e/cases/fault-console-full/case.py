"""The console cannot be written: standard output is /dev/full. The first
line of the banner fails with the system's disk-full error, which no guard
catches, so the run ends at once with its number as the exit status (7112,
seen as 200), and no page is touched. Nothing reaches the console, the
fatal-error report included."""


import os


def setup(case):
    if case.wrapper or not os.path.exists("/dev/full"):
        case.skip("needs a native run on a system with /dev/full")
    case.stdout = "/dev/full"
