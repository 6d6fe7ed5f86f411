"""Displacement field of the embedded default warp as a quiver plot.

    PYTHONPATH=build/default/python python3 examples/quiver.py displacement.png
"""

import sys

import matplotlib

matplotlib.use("Agg")  # headless: write a file, open no window
import matplotlib.pyplot as plt
import numpy as np

import zaniq


def main(path="displacement.png"):
    warp = zaniq.Warp.default()
    width, height = warp.point_domain
    xs = (np.arange(64) + 0.5) * (width / 64)
    ys = (np.arange(48) + 0.5) * (height / 48)
    grid_x, grid_y = np.meshgrid(xs, ys)
    points = np.stack([grid_x.ravel(), grid_y.ravel()], axis=1)
    mapped = warp.map_points(points)
    moved = mapped - points.astype(np.float32)

    fig, ax = plt.subplots(figsize=(10, 7.5))
    length = np.hypot(moved[:, 0], moved[:, 1])
    ax.quiver(points[:, 0], points[:, 1], moved[:, 0], moved[:, 1], length, angles="xy",
              scale_units="xy", scale=0.25, cmap="viridis")
    ax.set_xlim(0, width)
    ax.set_ylim(height, 0)  # image rows grow downwards
    ax.set_aspect("equal")
    ax.set_title(f"Default warp: where points of the {width} x {height} frame move "
                 "(arrows 4x longer)")
    ax.set_xlabel("x (pixels)")
    ax.set_ylabel("y (pixels)")
    fig.colorbar(ax.collections[0], ax=ax, label="displacement (pixels)")
    fig.savefig(path, dpi=80)
    print(f"largest displacement {length.max():.2f} px; plot written to {path}")


if __name__ == "__main__":
    main(*sys.argv[1:])
