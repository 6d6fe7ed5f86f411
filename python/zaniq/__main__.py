"""python -m zaniq demo [--svg FILE]: the same table as the zaniq tool's demo."""

import argparse
import sys

from . import ZaniqError, __version__, demo_report, tarn_version


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m zaniq")
    parser.add_argument("--version", action="version",
                        version=f"zaniq {__version__} (Tarn {tarn_version})")
    commands = parser.add_subparsers(dest="command", required=True)
    demo = commands.add_parser("demo", help="map points through the embedded default warp")
    demo.add_argument("--svg", default="demo.svg", help="picture of the result")
    args = parser.parse_args(argv)
    if args.command == "demo":
        try:
            report = demo_report(args.svg)
        except ZaniqError as e:
            print(f"python -m zaniq demo: {e}", file=sys.stderr)
            return 1
        sys.stdout.write(report)
    return 0


if __name__ == "__main__":
    sys.exit(main())
