"""python -m zaniq demo [--svg FILE]: the same table as the zaniq tool's demo."""

import argparse
import errno
import os
import sys

from . import ZaniqError, __version__, demo_report, tarn_version

PROG = "python -m zaniq"


class _StdoutFailed(Exception):
    """Standard output could not be written; str() is the reason, as the tool words it."""


def _write_stdout(text):
    """Writes and flushes text, so that a full disk or a closed stdout is seen here."""
    if sys.stdout is None:  # started with standard output closed
        raise _StdoutFailed(os.strerror(errno.EBADF))
    try:
        sys.stdout.write(text)
        sys.stdout.flush()
    except OSError as e:
        # Python flushes stdout again on exit: what is still buffered goes nowhere instead
        # of failing a second time with a traceback.
        try:
            os.dup2(os.open(os.devnull, os.O_WRONLY), sys.stdout.fileno())
        except OSError:
            pass
        raise _StdoutFailed(e.strerror or str(e)) from None


class _Parser(argparse.ArgumentParser):
    """Help goes through the checked write like every other output."""

    def print_help(self, file=None):
        if file is not None:
            super().print_help(file)
            return
        try:
            _write_stdout(self.format_help())
        except _StdoutFailed as e:
            self.exit(1, f"{self.prog}: stdout: {e}\n")


def _parser():
    parser = _Parser(prog=PROG)
    parser.add_argument("--version", action="store_true", help="show the version and exit")
    commands = parser.add_subparsers(dest="command")
    demo = commands.add_parser("demo", help="map points through the embedded default warp")
    demo.add_argument("--svg", default="demo.svg", help="picture of the result")
    return parser


def main(argv=None):
    """Exit status as the tool's: 0 done, 1 refused or an output not written, 2 bad usage."""
    parser = _parser()
    args = parser.parse_args(argv)
    where = PROG
    try:
        if args.version:
            _write_stdout(f"zaniq {__version__} (Tarn {tarn_version})\n")
            return 0
        if args.command is None:
            parser.error("the following arguments are required: command")
        where = f"{PROG} demo"
        try:
            report = demo_report(args.svg)
        except ZaniqError as e:
            print(f"{where}: {e}", file=sys.stderr)
            return 1
        _write_stdout(report)
        return 0
    except _StdoutFailed as e:
        print(f"{where}: stdout: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main())
