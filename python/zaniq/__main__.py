"""python -m zaniq demo [--svg FILE]: the same table as the zaniq tool's demo."""

import argparse
import sys

from . import demo_report


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m zaniq")
    commands = parser.add_subparsers(dest="command", required=True)
    demo = commands.add_parser("demo", help="map points through the embedded default warp")
    demo.add_argument("--svg", default="demo.svg", help="picture of the result")
    args = parser.parse_args(argv)
    if args.command == "demo":
        sys.stdout.write(demo_report(args.svg))
    return 0


if __name__ == "__main__":
    sys.exit(main())
