"""A build-file name of 10,000 bytes on the command line, made at run time:
it is announced whole, the system calls it too long (7206), and start-up
ends with the build-file message; the exit status is 0 and no page is
touched."""

NAME = "b" * 10000


def setup(case):
    case.argv = [NAME]
    case.console = (
        b"Error 7206 when processing build file (Source position: {pos})\n"
        b"Was the build file available and correctly written?\n"
        b"You can specify this build file on the command line.\n"
        b"Read docs here: docs/guide.md in the Vantrel sources\n")
