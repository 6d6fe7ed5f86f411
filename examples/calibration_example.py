"""A warp from a camera calibration: a face box mapped both ways, and where the warp moves.

A face found on the sensor image is boxed in the preview (to-output); a box the user
touches in the preview is found on the sensor (to-sensor), for focus and metering. The
picture is a heat map of how far the warp moves each position of the frame, with the box
in both frames.

    PYTHONPATH=build/default/python /usr/bin/python3 examples/calibration_example.py moves.png
    /usr/bin/python3 examples/calibration_example.py --help
"""

import argparse

import matplotlib

matplotlib.use("Agg")  # headless: write a file, open no window
import matplotlib.pyplot as plt
import numpy as np

import zaniq


def numbers(text):
    """'a,b,c' as floats, for argparse ('' as none)."""
    if not text.strip():
        return []
    try:
        return [float(v) for v in text.split(",")]
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not a comma-separated list of numbers")


def size(text):
    """'WxH' as two positive integers, for argparse."""
    try:
        width, height = (int(v) for v in text.lower().split("x"))
        if width < 1 or height < 1:
            raise ValueError
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is not WIDTHxHEIGHT (positive integers)")
    return width, height


def parse_arguments(argv=None):
    parser = argparse.ArgumentParser(
        description="Build a warp from a camera calibration, map a face box from the sensor "
                    "to the output and back, and plot how far the warp moves the frame.")
    parser.add_argument("output", nargs="?", default="calibration_moves.png",
                        help="picture to write (PNG, or any format matplotlib knows by its "
                             "extension; default: %(default)s)")
    parser.add_argument("--model", default="pinhole",
                        help="pinhole, fisheye, android, ptlens, poly3 or poly5 "
                             "(default: %(default)s)")
    parser.add_argument("--camera", type=numbers, default=[2900.0, 2900.0, 2000.0, 1500.0],
                        metavar="FX,FY,CX,CY[,S]",
                        help="camera matrix in pixels of the frame (default: 2900,2900,2000,"
                             "1500; none for ptlens, poly3 and poly5: give --camera '')")
    parser.add_argument("--coefficients", type=numbers, default=[-0.12, 0.03, 0.0, 0.0],
                        metavar="LIST", help="the model's coefficients in its own order "
                                             "(default: -0.12,0.03,0,0: a barrel lens)")
    parser.add_argument("--frame", type=size, default=(4000, 3000), metavar="WxH",
                        help="frame size (default: 4000x3000)")
    parser.add_argument("--output-camera", default="keep", choices=["keep", "inside", "whole"],
                        help="keep the focal length, fit the output inside the sensor, or see "
                             "the whole sensor (default: %(default)s)")
    parser.add_argument("--face", type=numbers, default=[2900.0, 300.0, 700.0, 800.0],
                        metavar="L,T,W,H",
                        help="face box on the sensor, in pixels (default: 2900,300,700,800: "
                             "near a corner, where the lens bends most)")
    parser.add_argument("--svg", metavar="FILE",
                        help="also write the inspector's heat maps (move and round trip)")
    args = parser.parse_args(argv)
    if len(args.face) != 4 or args.face[2] <= 0 or args.face[3] <= 0:
        parser.error("--face must be L,T,W,H with a positive width and height")
    return args


def outline(box, per_side=16):
    """Points along the border of box (l, t, w, h), corner to corner, closed."""
    left, top, width, height = box
    t = np.linspace(0.0, 1.0, per_side, endpoint=False)
    sides = [(left + width * t, np.full_like(t, top)),
             (np.full_like(t, left + width), top + height * t),
             (left + width * (1 - t), np.full_like(t, top + height)),
             (np.full_like(t, left), top + height * (1 - t))]
    points = np.concatenate([np.stack(side, axis=1) for side in sides])
    return np.vstack([points, points[:1]])


def bounds(points):
    """(l, t, w, h) of the box around points."""
    low, high = np.nanmin(points, axis=0), np.nanmax(points, axis=0)
    return (*low, *(high - low))


def box_text(box):
    return "({:.1f}, {:.1f}, {:.1f} x {:.1f})".format(*box)


def main(argv=None):
    args = parse_arguments(argv)
    camera = args.camera if args.camera else None
    try:
        warp = zaniq.Warp.from_calibration(args.model, camera=camera,
                                           coefficients=args.coefficients, frame=args.frame,
                                           output_camera=args.output_camera)
    except zaniq.ZaniqError as e:
        raise SystemExit(f"calibration_example.py: {e}")
    report = warp.build_report
    print(f"{report['model']} calibration, output camera '{report['output_camera']}': "
          f"fx {report['output_fx']:.1f}, fy {report['output_fy']:.1f}, "
          f"centre ({report['output_cx']:.1f}, {report['output_cy']:.1f})")

    # The face box, sensor -> output (its border, since a box does not stay a box), and
    # the preview's box -> sensor again.
    on_sensor = outline(args.face)
    in_preview = warp.map_points(on_sensor)
    back = warp.map_points(in_preview, reverse=True)
    print(f"face box on the sensor {box_text(args.face)}")
    print(f"  in the output       {box_text(bounds(in_preview))}")
    print(f"  back on the sensor  {box_text(bounds(back))} "
          f"(border points within {np.nanmax(np.hypot(*(back - on_sensor).T)):.3f} px)")

    # How far the warp moves each position of the frame (sensor -> output).
    width, height = warp.point_domain
    xs = (np.arange(160) + 0.5) * (width / 160)
    ys = (np.arange(120) + 0.5) * (height / 120)
    grid_x, grid_y = np.meshgrid(xs, ys)
    points = np.stack([grid_x.ravel(), grid_y.ravel()], axis=1)
    moved = warp.map_points(points) - points.astype(np.float32)
    length = np.hypot(moved[:, 0], moved[:, 1]).reshape(grid_x.shape)

    fig, ax = plt.subplots(figsize=(10, 7.5))
    image = ax.imshow(length, extent=(0, width, height, 0), cmap="magma", interpolation="nearest")
    ax.plot(on_sensor[:, 0], on_sensor[:, 1], color="cyan", label="face box on the sensor")
    ax.plot(in_preview[:, 0], in_preview[:, 1], color="lime", linestyle="--",
            label="the same face in the output")
    ax.legend(loc="lower left")
    ax.set_xlim(0, width)
    ax.set_ylim(height, 0)  # image rows grow downwards
    ax.set_aspect("equal")
    ax.set_title(f"{report['model']} calibration, {width} x {height}:\n"
                 "how far each sensor position moves to the output")
    ax.set_xlabel("x (pixels)")
    ax.set_ylabel("y (pixels)")
    fig.colorbar(image, ax=ax, label="move (pixels)")
    fig.tight_layout()
    try:
        fig.savefig(args.output, dpi=80)
    except (OSError, ValueError) as e:
        raise SystemExit(f"calibration_example.py: {args.output}: {e}")
    print(f"largest move {np.nanmax(length):.2f} px; plot written to {args.output}")
    if args.svg:
        try:
            warp.inspect_svg(args.svg)
        except zaniq.ZaniqError as e:
            raise SystemExit(f"calibration_example.py: {e}")
        print(f"inspector's heat maps written to {args.svg}")


if __name__ == "__main__":
    main()
