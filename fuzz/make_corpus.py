#!/usr/bin/env python3
"""Writes the seed corpora under fuzz/corpus/<target>/.

Seeds are small, valid-looking cases in each target's input layout (see the comment at the
top of each *_fuzzer.cpp); the fuzzer mutates from there. Run again after changing a layout:
    python3 fuzz/make_corpus.py
Files named regression-* are reproducers of fixed findings; this script never touches them.
"""
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def write(target, name, data):
    directory = os.path.join(HERE, "corpus", target)
    os.makedirs(directory, exist_ok=True)
    with open(os.path.join(directory, "seed-" + name), "wb") as f:
        f.write(data)


def u8(*v):
    return struct.pack("<%dB" % len(v), *v)


def u16(*v):
    return struct.pack("<%dH" % len(v), *v)


def u32(*v):
    return struct.pack("<%dI" % len(v), *v)


def i32(*v):
    return struct.pack("<%di" % len(v), *v)


def f32(*v):
    return struct.pack("<%df" % len(v), *v)


# ---- crop ------------------------------------------------------------------------------------

def crop_plausible(v):
    """A coordinate in the plausible mode (u16 % 6000 - 1000)."""
    return u16(v + 1000)


def crop_seed(flags, null_choice, crop, dim, ratio_index, regions, points):
    data = u8(flags, null_choice)
    data += u8(2) + u8(crop[0] // 8 & 0xFF, crop[1] // 8 & 0xFF,
                       (crop[2] - 4000) // 16 & 0xFF, (crop[3] - 3000) // 16 & 0xFF)
    data += u8(2) + u16(*dim)
    data += u8(ratio_index) + f32(0.25)
    data += u8(len(regions))
    for r, p in zip(regions, points):
        data += u8(0xAA)  # every field in the plausible mode
        data += b"".join(crop_plausible(v) for v in r)
        data += crop_plausible(p[0]) + crop_plausible(p[1])
    return data


def crop_corpus():
    regions = [(100, 200, 400, 300), (-900, 200, 500, 300), (3900, 2900, 300, 300),
               (0, 0, 0, 10)]
    points = [(0, 0), (4000, 3000), (-500, 1500), (2000, 4000)]
    write("crop", "wide-output", crop_seed(1, 0, (0, 0, 4000, 3000), (1920, 1080), 1, regions,
                                           points))
    write("crop", "tall-output", crop_seed(1, 0, (0, 0, 4000, 3000), (1080, 1920), 2, regions,
                                           points))
    write("crop", "same-aspect", crop_seed(2, 0, (0, 0, 4000, 3000), (400, 300), 0, regions,
                                           points))
    write("crop", "no-settings-manager",
          crop_seed(3, 0, (0, 0, 4000, 3000), (1920, 1080), 0, regions, points))
    write("crop", "null-pointer", crop_seed(5, 2, (0, 0, 4000, 3000), (1920, 1080), 0, regions,
                                            points))
    write("crop", "zero-width-crop",
          u8(1, 0) + u8(0) + i32(0, 0, 0, 3000) + u8(2) + u16(1920, 1080) + u8(0) + f32(0.0) + u8(0))
    write("crop", "extreme-values",
          u8(0, 0) + u8(0) + i32(-2147483648, 2147483647, 2147483647, 1) + u8(0) +
          u32(0x7FFFFFFF, 1) + u8(0) + f32(float("nan")) + u8(1) + u8(0) +
          i32(-2147483648, -2147483648, 2147483647, 2147483647) + i32(2147483647, -2147483648))


# ---- shared: hostile floats and the FuzzWarp layout -------------------------------------------

def hostile(v, limit):
    """A value in the scaled-integer mode of fuzz::hostileFloat (kind 3)."""
    q = int(round(v / limit * 2147483648.0))
    q = max(-2147483648, min(2147483647, q))
    return u8(3) + i32(q)


def hostile_raw(v):
    return u8(0) + f32(v)


MATRIX_LAYOUTS = [(1, 1), (1, 1), (1, 2), (2, 1), (2, 2), (3, 3), (1, 3), (3, 1), (2, 3),
                  (3, 2), (1, 9), (9, 1), (2, 4), (4, 2), (0, 3), (3, 0), (0, 0), (2, 5)]
GRID_LAYOUTS = [(35, 27), (67, 51), (33, 25), (65, 49), (33, 25), (16, 16), (2, 2), (2, 2),
                (3, 3), (2, 2), (1, 1), (1, 5), (5, 1), (0, 4), (65, 52), (34, 27), (128, 26),
                (9, 7), (11, 9), (19, 15)]
# The layout indices past the tables: more than 9 matrices (4 x 3 from the zero raw counts;
# 9 of them stored), and a grid of 2^16 x 2^16 nodes or more (4 of them stored).
TOO_MANY_MATRICES = len(MATRIX_LAYOUTS)
HUGE_GRID = len(GRID_LAYOUTS) + 1
# Any other size, from the two size bytes a and b (the type is a % 3 unless the type mode
# overrides it).
FREE_GRID = len(GRID_LAYOUTS)


def free_grid_size(a, b):
    columns = 1 + (a | (b & 1) << 8) % 260
    rows = 1 + (b >> 1) % 64
    while columns * rows > 3417:
        rows -= 1
    return columns, rows


def fuzz_warp(m_enable=False, m_virtual=True, g_enable=False, g_virtual=True, nulls=0,
              direction_mode=0, m_domain_mode=2, center_mode=0, weight_mode=0, m_layout=0,
              m_value_mode=0, m_perturb=0, g_domain_mode=2, g_layout=0, g_type_mode=0,
              g_value_mode=0, g_perturb=0, corner_mode=0, g_size_bytes=(0, 0)):
    flags = (1 if m_enable else 0) | (2 if m_virtual else 0) | (4 if g_enable else 0) | \
        (8 if g_virtual else 0)
    data = u8(flags, nulls) + u8(direction_mode) + u32(0)
    data += u8(m_domain_mode) + u32(0, 0) + u8(center_mode) + u32(0) + u8(weight_mode) + u32(0)
    data += u8(m_layout) + u32(0, 0) + u8(m_value_mode)
    rows, cols = (3, 3) if m_layout == TOO_MANY_MATRICES else MATRIX_LAYOUTS[m_layout]
    for t in range(rows * cols):
        if m_value_mode == 0:
            # a slight, tile-dependent disturbance of the identity
            data += u8(*[((t * 7 + k * 3) % 9 - 4) * m_perturb & 0xFF for k in range(9)])
        elif m_value_mode == 2:
            data += u8(*([0xFF] * 9))
    data += u8(g_domain_mode) + u32(0, 0)
    data += u8(g_layout, *g_size_bytes) + u16(0, 0) + u8(g_type_mode) + u32(0) + \
        u8(g_value_mode, 4)
    if g_layout == HUGE_GRID:
        columns, rows = 2, 2
    elif g_layout == FREE_GRID:
        columns, rows = free_grid_size(*g_size_bytes)
    else:
        columns, rows = GRID_LAYOUTS[g_layout]
    for i in range(columns * rows):
        if g_value_mode == 0:
            c, r = i % columns, i // columns
            data += u8(((c * 5 + r * 3) % 11 - 5) * g_perturb & 0xFF,
                       ((c * 3 + r * 7) % 13 - 6) * g_perturb & 0xFF)
        elif g_value_mode == 2:
            data += u8(0xFF)
    data += u8(corner_mode)
    return data


def pixel_points(points, limit=5000.0):
    return u8(len(points)) + b"".join(hostile(x, limit) + hostile(y, limit) for x, y in points)


FRAME_POINTS = [(0, 0), (2000, 1500), (3999, 2999), (100.25, 2800.5), (-50, 1500),
                (4100, 3100), (1234.5, 987.25), (3000, 10)]
VIRTUAL_POINTS = [(0, 0), (-4096, -3072), (4095, 3071), (1000.5, -2000.25), (-4500, 0),
                  (4400, 3300), (12.0625, 7.5), (-3000, 2500)]


# ---- warp_points ----------------------------------------------------------------------------

def warp_points_seed(warp, sizes_mode=0, points=FRAME_POINTS, flags=0, null_choice=0, sizes=()):
    """Point warping; `sizes` (input, then output width and height) for the raw sizes mode."""
    return u8(0) + u8(flags, null_choice) + warp + u8(sizes_mode) + \
        b"".join(hostile_raw(v) for v in sizes) + pixel_points(points)


def scaled_points(points):
    """Points as the raw integers of the scaled-integer mode, for inputs that must be exact."""
    return u8(len(points)) + b"".join(u8(3) + i32(qx) + u8(3) + i32(qy) for qx, qy in points)


# Frame points whose refinement in the grid35-inverse warp meets a triangle with an angle
# near pi in the sliver test's thin band, where atan2 decides; for each the double atan2 lies
# within 2^-40 of the boundary between two floats, so the correctly rounded atan2 evaluates
# the angle again in double-double. Found by a search over random points; a change of the
# warp layout or of the refinement loses them.
ATAN2_NEAR_HALFWAY = [(1648008607, 500899285), (394011660, 74302039), (1196072729, 36523240),
                      (407890377, 302850555), (892539971, 1144934226)]


def topology_seed(warp0, warp1, steps, points=VIRTUAL_POINTS, flags=2, null_choice=0):
    data = u8(1) + warp0 + warp1 + u8(len(steps))
    for kind, which, direction in steps:
        data += u8(kind, which, direction) + u32(0)
    return data + u8(flags, null_choice) + pixel_points(points)


def warp_points_corpus():
    t = "warp_points"
    ring35 = fuzz_warp(g_enable=True, g_layout=0, g_perturb=3)
    ring67 = fuzz_warp(g_enable=True, g_layout=1, g_value_mode=2)
    one_matrix = fuzz_warp(m_enable=True, m_layout=0, m_perturb=1)
    tiled = fuzz_warp(m_enable=True, m_layout=5, m_perturb=1)
    write(t, "grid35-inverse", warp_points_seed(ring35))
    write(t, "grid35-atan2-near-halfway", u8(0) + u8(0, 0) + ring35 + u8(0) +
          scaled_points(ATAN2_NEAR_HALFWAY))
    write(t, "grid67-inverse", warp_points_seed(ring67, sizes_mode=2))
    write(t, "matrix-inverse", warp_points_seed(one_matrix))
    write(t, "tiled-assist-grid", warp_points_seed(tiled))
    write(t, "tiled-and-grid", warp_points_seed(
        fuzz_warp(m_enable=True, m_layout=5, m_perturb=1, g_enable=True, g_layout=0,
                  g_perturb=2)))
    write(t, "regular-both", warp_points_seed(
        fuzz_warp(m_enable=True, m_layout=4, m_perturb=2, g_enable=True, g_layout=2,
                  g_perturb=2, direction_mode=2)))
    write(t, "regular-none-type", warp_points_seed(
        fuzz_warp(g_enable=True, g_layout=4, g_perturb=1, direction_mode=2), sizes_mode=1))
    write(t, "no-parts", warp_points_seed(fuzz_warp(), flags=1))
    write(t, "not-virtual", warp_points_seed(fuzz_warp(g_enable=True, g_virtual=False,
                                                       g_layout=0)))
    write(t, "hostile-sizes", warp_points_seed(ring35, sizes_mode=3))
    write(t, "topology-inverse-grid", topology_seed(
        ring35, tiled, [(0, 0, 0)]))
    write(t, "topology-three-steps", topology_seed(
        fuzz_warp(g_enable=True, g_layout=2, g_perturb=1, m_enable=True, m_perturb=1),
        ring67, [(1, 0, 1), (0, 1, 0), (0, 0, 1)]))
    write(t, "topology-both-parts", topology_seed(one_matrix, ring35, [(2, 0, 0)]))
    write(t, "topology-direction-3", topology_seed(one_matrix, ring35, [(1, 0, 3), (0, 1, 2)]))

    # Refusals: each missing pointer, a perspective part off the virtual domain, sizes that
    # cannot scale.
    for choice, name in enumerate(["in-points", "in-size", "out-size", "out-points", "warp"]):
        write(t, "null-" + name, warp_points_seed(ring35, flags=2, null_choice=choice))
    write(t, "matrices-not-virtual", warp_points_seed(fuzz_warp(m_enable=True, m_virtual=False)))
    write(t, "zero-input-width", warp_points_seed(ring35, sizes_mode=3,
                                                  sizes=(0.0, 3000.0, 1920.0, 1080.0)))
    write(t, "nan-output-height", warp_points_seed(ring35, sizes_mode=3,
                                                   sizes=(4000.0, 3000.0, 1920.0, float("nan"))))
    # The topology engine: missing arrays, and each kind of step failing.
    for choice, name in enumerate(["steps", "in-points", "out-points"]):
        write(t, "topology-null-" + name, topology_seed(ring35, one_matrix, [(0, 0, 0)], flags=6,
                                                        null_choice=choice))
    grid_off = fuzz_warp(g_enable=True, g_virtual=False, g_layout=0)
    matrix_off = fuzz_warp(m_enable=True, m_virtual=False, m_perturb=1)
    write(t, "topology-regular-grid-not-virtual", topology_seed(grid_off, ring35, [(0, 0, 1)]))
    write(t, "topology-inverse-grid-not-virtual", topology_seed(grid_off, ring35, [(0, 0, 0)]))
    write(t, "topology-regular-matrix-not-virtual",
          topology_seed(matrix_off, ring35, [(1, 0, 1)]))
    write(t, "topology-inverse-matrix-not-virtual",
          topology_seed(matrix_off, ring35, [(1, 0, 0)]))
    write(t, "topology-inverse-tiled-matrices", topology_seed(tiled, ring35, [(1, 0, 0)]))
    write(t, "topology-inverse-singular-matrix", topology_seed(
        fuzz_warp(m_enable=True, m_value_mode=3), ring35, [(1, 0, 0)]))
    # Forward grids of every lattice step the fixed-point layout knows, one it does not, one
    # whose row step differs and one with too few rows (g_type_mode 4: no extrapolation).
    for name, size, type_mode in [("1024", (8, 12), 5), ("512", (16, 24), 5),
                                  ("256", (32, 48), 4), ("64", (128, 24), 4),
                                  ("32", (0, 25), 4), ("65-unsupported", (128, 24), 6),
                                  ("rows-differ", (64, 2), 4), ("one-row", (16, 0), 4)]:
        write(t, "regular-grid-step-" + name, warp_points_seed(
            fuzz_warp(g_enable=True, g_layout=FREE_GRID, g_size_bytes=size,
                      g_type_mode=type_mode, g_perturb=1, direction_mode=2), sizes_mode=1,
            points=VIRTUAL_POINTS))


# ---- virtual_domain -------------------------------------------------------------------------

def output_shape(nulls=0x30):
    return u8(nulls) + bytes(96)


def conversion_seed(mode, warp, flags=0, nulls=0x30):
    return u8(mode, flags) + warp + output_shape(nulls)


def assist_seed(warp, size_mode=0, copy_mode=2, flags=0):
    assist_record = bytes(48)
    return u8(3, flags) + warp + u8(size_mode, 0, 0) + assist_record + u8(copy_mode) + \
        output_shape()


def virtual_domain_corpus():
    t = "virtual_domain"
    both = fuzz_warp(m_enable=True, m_virtual=False, m_domain_mode=2, m_layout=5, m_perturb=1,
                     g_enable=True, g_virtual=False, g_domain_mode=2, g_layout=0, g_perturb=2)
    corners = fuzz_warp(g_enable=True, g_virtual=False, g_domain_mode=4, g_layout=2,
                        g_perturb=1, corner_mode=0)
    write(t, "convert-both", conversion_seed(0, both))
    write(t, "convert-in-place", conversion_seed(0, both, flags=1))
    write(t, "convert-four-corners", conversion_seed(0, corners))
    write(t, "convert-virtual-copy", conversion_seed(
        0, fuzz_warp(m_enable=True, m_layout=4, g_enable=True, g_layout=0)))
    write(t, "convert-zero-width", conversion_seed(
        0, fuzz_warp(m_enable=True, m_virtual=False, m_domain_mode=0, g_enable=True)))
    write(t, "matrices-part", conversion_seed(1, both))
    write(t, "grid-part", conversion_seed(2, corners, flags=1))
    write(t, "null-out", conversion_seed(0, both, flags=2))
    write(t, "assist-3x3", assist_seed(fuzz_warp(m_enable=True, m_layout=5, m_perturb=1)))
    write(t, "assist-copy-with-grid", assist_seed(
        fuzz_warp(m_enable=True, m_layout=4, m_perturb=2, g_enable=True, g_layout=0,
                  g_perturb=1), copy_mode=2))
    write(t, "assist-no-perspective", assist_seed(fuzz_warp(g_enable=True, g_layout=2),
                                                  size_mode=5))
    write(t, "assist-not-centred", assist_seed(fuzz_warp(m_enable=True, m_layout=5,
                                                         center_mode=2)))
    write(t, "assist-in-2-out", assist_seed(fuzz_warp(m_enable=True, m_layout=5,
                                                      direction_mode=2)))

    # Refusals of the conversions: missing records, missing buffers on either side, counts
    # no buffer can hold.
    for mode, part in enumerate(["convert", "matrices-part", "grid-part"]):
        write(t, part + "-null-in", conversion_seed(mode, both, flags=6))
        if mode != 0:
            write(t, part + "-null-out", conversion_seed(mode, both, flags=2))
    matrices_off = dict(m_enable=True, m_virtual=False, m_layout=5)
    grid_off = dict(g_enable=True, g_virtual=False, g_layout=2)
    for mode, part in [(0, "convert"), (1, "matrices-part")]:
        write(t, part + "-null-matrix-buffer",
              conversion_seed(mode, fuzz_warp(nulls=1, **matrices_off)))
        write(t, part + "-null-out-matrix-buffer", conversion_seed(mode, both, nulls=0x31))
        write(t, part + "-too-many-matrices", conversion_seed(
            mode, fuzz_warp(m_enable=True, m_virtual=False, m_layout=TOO_MANY_MATRICES)))
    for mode, part in [(0, "convert"), (2, "grid-part")]:
        write(t, part + "-null-node-buffer", conversion_seed(mode, fuzz_warp(nulls=2, **grid_off)))
        write(t, part + "-null-out-node-buffer", conversion_seed(mode, both, nulls=0x32))
        write(t, part + "-null-corner-buffer",
              conversion_seed(mode, fuzz_warp(nulls=4, **grid_off)))
        write(t, part + "-null-out-corner-buffer", conversion_seed(mode, corners, nulls=0x34))
        write(t, part + "-huge-grid", conversion_seed(
            mode, fuzz_warp(g_enable=True, g_virtual=False, g_layout=HUGE_GRID)))
    # Refusals of the assist grid: missing request, result or grid record, sizes below
    # 2 x 2, and warps it cannot sample.
    tiled = fuzz_warp(m_enable=True, m_layout=5, m_perturb=1)
    write(t, "assist-null-request", assist_seed(tiled, flags=6))
    write(t, "assist-null-result", assist_seed(tiled, flags=10))
    write(t, "assist-null-assist-grid", assist_seed(tiled, flags=16))
    write(t, "assist-1-column", assist_seed(tiled, size_mode=3))
    write(t, "assist-1-row", assist_seed(tiled, size_mode=4))
    write(t, "assist-0x0", assist_seed(tiled, size_mode=5))
    write(t, "assist-null-matrices", assist_seed(fuzz_warp(m_enable=True, m_layout=5, nulls=1)))
    write(t, "assist-too-many-matrices", assist_seed(
        fuzz_warp(m_enable=True, m_layout=TOO_MANY_MATRICES)))
    write(t, "assist-huge-grid", assist_seed(
        fuzz_warp(m_enable=True, m_layout=5, g_enable=True, g_layout=HUGE_GRID)))


# ---- warps_for_points -----------------------------------------------------------------------

RECORD_SIZE = 27840


def record(grid_enable=0, geometry=1, grid_domain=(8192, 6144), grid_scale=1.0, swirl=0.0,
           perspective_enable=0, columns=1, rows=1, matrices=None, weight=128,
           perspective_domain=(8192, 6144), point_domain=(4000, 3000)):
    data = bytearray(RECORD_SIZE)
    struct.pack_into("<I", data, 0, grid_enable)
    if geometry in (1, 2):
        c, r, step = (35, 27, 256.0) if geometry == 1 else (67, 51, 128.0)
        for row in range(r):
            for col in range(c):
                x = -4096.0 + (col - 1) * step
                y = -3072.0 + (row - 1) * step
                dx = swirl * y / 3072.0
                dy = -swirl * x / 4096.0
                struct.pack_into("<ff", data, 8 + 8 * (row * c + col), (x + dx) * grid_scale,
                                 (y + dy) * grid_scale)
    struct.pack_into("<II", data, 27380, *grid_domain)
    struct.pack_into("<III", data, 27388, geometry, perspective_enable, 0)
    struct.pack_into("<IB", data, 27400, columns, rows)
    for t, m in enumerate(matrices or []):
        struct.pack_into("<9f", data, 27408 + 36 * t, *m)
    struct.pack_into("<I", data, 27732, weight)
    struct.pack_into("<II", data, 27740, *perspective_domain)
    struct.pack_into("<II", data, 27832, *point_domain)
    return bytes(data)


def warps_seed(rec, points=FRAME_POINTS, flags=0, null_choice=0):
    data = u8(flags, null_choice, len(points)) + rec
    for x, y in points:
        data += f32(x, y)
    return data + u32(7, 0x0206)


IDENTITY = (1, 0, 0, 0, 1, 0, 0, 0, 1)
ROTATION = (0.9998, -0.02, 12.0, 0.02, 0.9998, -8.0, 1e-6, -2e-6, 1.0)


def tiles(n):
    return [(1.0 + 0.001 * t, 0.001 * t, 3.0 * t, -0.001 * t, 1.0, -2.0 * t, 0, 0, 1.0)
            for t in range(n)]


def warps_for_points_corpus():
    t = "warps_for_points"
    write(t, "grid35", warps_seed(record(1, 1, (4096, 3072), 0.5, swirl=20.0)))
    write(t, "grid67-and-matrix", warps_seed(record(
        1, 2, swirl=30.0, perspective_enable=1, matrices=[ROTATION]), flags=1))
    write(t, "tiled-3x3", warps_seed(record(
        0, perspective_enable=1, columns=3, rows=3, matrices=tiles(9),
        perspective_domain=(4000, 3000))))
    write(t, "tiled-and-grid", warps_seed(record(
        1, 1, swirl=10.0, perspective_enable=1, columns=3, rows=2, matrices=tiles(6))))
    write(t, "no-parts", warps_seed(record(0, 0)))
    write(t, "invalid-geometry", warps_seed(record(1, 3)))
    write(t, "rows-255", warps_seed(record(0, perspective_enable=1, columns=1, rows=255,
                                           matrices=[IDENTITY])))
    write(t, "tiling-wraps-in-32-bits", warps_seed(record(
        0, perspective_enable=1, columns=0x80000000, rows=2, matrices=[IDENTITY])))
    write(t, "zero-grid-width", warps_seed(record(1, 1, (0, 3072))))
    write(t, "count-0", warps_seed(record(1, 1), points=[]))
    write(t, "hw-absent", warps_seed(record(1, 1, swirl=5.0), flags=2))
    for choice, name in enumerate(["record", "in-points", "out-points", "scratch-warp"]):
        write(t, "null-" + name, warps_seed(record(1, 1), flags=4, null_choice=choice))
    write(t, "grid-and-too-many-tiles", warps_seed(record(
        1, 1, swirl=5.0, perspective_enable=1, columns=4, rows=3, matrices=tiles(9))))
    write(t, "zero-point-domain", warps_seed(record(1, 1, swirl=5.0, point_domain=(0, 3000))))


def main():
    crop_corpus()
    warp_points_corpus()
    virtual_domain_corpus()
    warps_for_points_corpus()
    return 0


if __name__ == "__main__":
    sys.exit(main())
