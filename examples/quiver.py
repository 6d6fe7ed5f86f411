"""Displacement field of a warp as a quiver plot (the embedded default warp unless given).

    PYTHONPATH=build/default/python /usr/bin/python3 examples/quiver.py displacement.png
    /usr/bin/python3 examples/quiver.py --help
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # headless: write a file, open no window
import matplotlib.pyplot as plt
import numpy as np

import zaniq


def parse_arguments(argv=None):
    parser = argparse.ArgumentParser(
        description="Plot where points of a warp's frame move, as arrows coloured by length.")
    parser.add_argument("output", nargs="?", default="displacement.png",
                        help="picture to write (PNG, or any format matplotlib knows by its "
                             "extension; default: %(default)s)")
    source = parser.add_mutually_exclusive_group()
    source.add_argument("--record", metavar="FILE",
                        help=f"raw record as a device dumps it ({zaniq.RECORD_BYTES} bytes)")
    source.add_argument("--warp", metavar="FILE.json", help="JSON description of the warp")
    parser.add_argument("--grid", metavar="COLUMNSxROWS", default="64x48",
                        help="arrows across and down the frame (default: %(default)s)")
    parser.add_argument("--scale", type=float, default=4.0,
                        help="arrows drawn this many times longer than the move "
                             "(default: %(default)s)")
    args = parser.parse_args(argv)
    try:
        columns, rows = (int(v) for v in args.grid.lower().split("x"))
        if columns < 1 or rows < 1:
            raise ValueError
    except ValueError:
        parser.error(f"--grid must be COLUMNSxROWS (positive integers), not '{args.grid}'")
    if not np.isfinite(args.scale) or args.scale <= 0:
        parser.error("--scale must be a positive number")
    args.columns, args.rows = columns, rows
    return args


def load_warp(args):
    if args.record:
        with open(args.record, "rb") as f:
            return zaniq.Warp.from_record(f.read())
    if args.warp:
        return zaniq.Warp.from_json(args.warp)
    return zaniq.Warp.default()


def main(argv=None):
    args = parse_arguments(argv)
    try:
        warp = load_warp(args)
    except (OSError, zaniq.ZaniqError) as e:
        raise SystemExit(f"quiver.py: {e}")
    width, height = warp.point_domain
    xs = (np.arange(args.columns) + 0.5) * (width / args.columns)
    ys = (np.arange(args.rows) + 0.5) * (height / args.rows)
    grid_x, grid_y = np.meshgrid(xs, ys)
    points = np.stack([grid_x.ravel(), grid_y.ravel()], axis=1)
    mapped = warp.map_points(points)
    moved = mapped - points.astype(np.float32)

    fig, ax = plt.subplots(figsize=(10, 7.5))
    length = np.hypot(moved[:, 0], moved[:, 1])
    ax.quiver(points[:, 0], points[:, 1], moved[:, 0], moved[:, 1], length, angles="xy",
              scale_units="xy", scale=1.0 / args.scale, cmap="viridis")
    ax.set_xlim(0, width)
    ax.set_ylim(height, 0)  # image rows grow downwards
    ax.set_aspect("equal")
    name = "default warp" if not (args.record or args.warp) else "warp"
    ax.set_title(f"{name}: where points of the {width} x {height} frame move "
                 f"(arrows {args.scale:g}x longer)")
    ax.set_xlabel("x (pixels)")
    ax.set_ylabel("y (pixels)")
    fig.colorbar(ax.collections[0], ax=ax, label="displacement (pixels)")
    try:
        fig.savefig(args.output, dpi=80)
    except (OSError, ValueError) as e:
        raise SystemExit(f"quiver.py: {args.output}: {e}")
    print(f"largest displacement {np.nanmax(length):.2f} px; plot written to {args.output}")


if __name__ == "__main__":
    main()
