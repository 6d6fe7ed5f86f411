"""Draws the pictures of docs/desk.md from the records the desk builds.

    PYTHONPATH=build/default/python /usr/bin/python3 docs/desk_pictures.py docs

writes, into the given directory:
- desk-keep.svg, desk-inside.svg, desk-whole.svg: for each output-camera rule, the output
  frame's border seen on the sensor (to-sensor) and the sensor's border seen in the
  output (to-output), both through the record, with what each frame leaves out shaded;
- desk-inspect.svg: the inspector's heat maps of the same calibration (keep).
"""

import argparse
import os

import numpy as np

import zaniq

# The page's worked calibration: a barrel lens on a 4000 x 3000 frame.
CALIBRATION = dict(model="pinhole", camera=(3000, 3000, 2000, 1500),
                   coefficients=(-0.12, 0.03, 0, 0), frame=(4000, 3000))
RULES = {
    "keep": "keep: the calibration's focal length",
    "inside": "inside: the whole output frame maps inside the sensor",
    "whole": "whole: the whole sensor is seen in the output",
}
PER_SIDE = 128          # border positions per side
SCALE = 0.125           # picture units per frame pixel
MARGIN = 0.12           # room around each frame, as a share of its size
SEEN, CROPPED, BLACK = "#cfe3f5", "#b9b9b9", "#202020"
OUTPUT_LINE, SENSOR_LINE = "#1f5fbf", "#c0392b"


def border(width, height):
    """PER_SIDE positions along each side of a width x height frame, clockwise from the
    top-left corner."""
    t = np.arange(PER_SIDE) / PER_SIDE
    sides = [(width * t, np.zeros_like(t)), (np.full_like(t, width), height * t),
             (width * (1 - t), np.full_like(t, height)), (np.zeros_like(t), height * (1 - t))]
    return np.concatenate([np.stack(side, axis=1) for side in sides]).astype(np.float32)


def path(points, dx, dy):
    """An SVG path through frame points, closed, moved by (dx, dy) picture units."""
    xy = [f"{dx + x * SCALE:.1f},{dy + y * SCALE:.1f}" for x, y in points]
    return "M" + " L".join(xy) + " Z"


def panel(title, frame_name, width, height, shape, shape_name, shape_colour, x0, y0):
    """One frame (width x height pixels) at (x0, y0), the other frame's border `shape`
    drawn in it: inside both is SEEN, in the shape outside the frame CROPPED or BLACK, in
    the frame outside the shape the other."""
    mx, my = width * MARGIN * SCALE, height * MARGIN * SCALE
    fx, fy = x0 + mx, y0 + my + 34
    w, h = width * SCALE, height * SCALE
    clip = f"clip-{frame_name.replace(' ', '-')}"
    beyond, missing = (BLACK, CROPPED) if frame_name == "sensor" else (CROPPED, BLACK)
    d = path(shape, fx, fy)
    return "\n".join([
        f'<text x="{x0:.1f}" y="{y0 + 16:.1f}" font-size="15" font-weight="bold">{title}</text>',
        f'<clipPath id="{clip}"><rect x="{fx:.2f}" y="{fy:.2f}" width="{w:.2f}" '
        f'height="{h:.2f}"/></clipPath>',
        f'<path d="{d}" fill="{beyond}"/>',
        f'<rect x="{fx:.2f}" y="{fy:.2f}" width="{w:.2f}" height="{h:.2f}" fill="{missing}"/>',
        f'<path d="{d}" fill="{SEEN}" clip-path="url(#{clip})"/>',
        f'<rect x="{fx:.2f}" y="{fy:.2f}" width="{w:.2f}" height="{h:.2f}" fill="none" '
        f'stroke="#000000" stroke-width="1.5"/>',
        f'<path d="{d}" fill="none" stroke="{shape_colour}" stroke-width="2"/>',
        f'<text x="{x0:.1f}" y="{fy + h + my + 14:.1f}" font-size="13">black outline: the '
        f'{frame_name} frame, {width} x {height} px</text>',
        f'<text x="{x0:.1f}" y="{fy + h + my + 32:.1f}" font-size="13">{shape_name}</text>',
    ])


def rule_picture(rule, caption):
    """The SVG text of one output-camera rule's picture."""
    warp = zaniq.Warp.from_calibration(output_camera=rule, **CALIBRATION)
    width, height = warp.point_domain
    report = warp.build_report
    frame = border(width, height)
    # The output frame's border on the sensor: where the block samples it (to-sensor).
    output_on_sensor = warp.map_points(frame, reverse=True)
    # The sensor's border in the output (to-output); beyond the grid's lattice the answers
    # are the record's extrapolation.
    sensor_in_output = warp.map_points(frame)
    panel_width = width * (1 + 2 * MARGIN) * SCALE
    panel_height = height * (1 + 2 * MARGIN) * SCALE + 34 + 40
    total_width = 2 * panel_width + 60
    legend_y = 70 + panel_height
    parts = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        f'<svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="{total_width:.0f}" '
        f'height="{legend_y + 50:.0f}" viewBox="0 0 {total_width:.0f} {legend_y + 50:.0f}" '
        'font-family="DejaVu Sans, Arial, sans-serif">',
        f'<rect width="100%" height="100%" fill="#ffffff"/>',
        f'<text x="20" y="26" font-size="17" font-weight="bold">Output camera {caption}</text>',
        f'<text x="20" y="48" font-size="13">pinhole fx = fy = 3000, centre (2000, 1500), '
        f'k1 = -0.12, k2 = 0.03 on a 4000 x 3000 frame; output camera fx = fy = '
        f'{report["output_fx"]:.2f}, centre ({report["output_cx"]:g}, '
        f'{report["output_cy"]:g})</text>',
        panel("On the sensor: what the output frame covers", "sensor", width, height,
              output_on_sensor, "blue: the output frame's border, to-sensor", OUTPUT_LINE,
              20, 60),
        panel("In the output: what part of the sensor is seen", "output", width, height,
              sensor_in_output, "red: the sensor's border, to-output", SENSOR_LINE,
              40 + panel_width, 60),
    ]
    legend = [(SEEN, "on the sensor and in the output"),
              (CROPPED, "sensor not seen in the output"),
              (BLACK, "output with no sensor behind it (black)")]
    x = 20
    for colour, text in legend:
        parts.append(f'<rect x="{x}" y="{legend_y}" width="18" height="14" fill="{colour}" '
                     'stroke="#000000" stroke-width="0.5"/>')
        parts.append(f'<text x="{x + 24}" y="{legend_y + 12}" font-size="13">{text}</text>')
        x += 32 + 7.2 * len(text)
    parts.append(f'<text x="20" y="{legend_y + 36}" font-size="12">Both borders are mapped '
                 'through the record. Where the sensor\'s border lies beyond the output frame, '
                 'it lies beyond the grid\'s lattice too: to-output extrapolates there.</text>')
    parts.append("</svg>")
    return "\n".join(parts) + "\n"


def main(argv=None):
    parser = argparse.ArgumentParser(description="Draws the pictures of docs/desk.md.")
    parser.add_argument("directory", help="where to write desk-*.svg (docs/)")
    args = parser.parse_args(argv)
    for rule, caption in RULES.items():
        name = os.path.join(args.directory, f"desk-{rule}.svg")
        with open(name, "w", encoding="utf-8") as f:
            f.write(rule_picture(rule, caption))
        print(f"wrote {name}")
    name = os.path.join(args.directory, "desk-inspect.svg")
    zaniq.Warp.from_calibration(**CALIBRATION).inspect_svg(name)
    print(f"wrote {name}")


if __name__ == "__main__":
    main()
