"""Warps built from a camera calibration, as a Python user builds them: every model against
its own closed form, the forms a calibration comes in, the options, and the refusals."""

import json
import math
import os
import pathlib
import tempfile
import unittest

import numpy as np

import zaniq

FRAME = (4000, 3000)
CAMERA = (2900.0, 2900.0, 2000.0, 1500.0)

# (name, from_calibration arguments): a mild lens of each model.
MODELS = [
    ("pinhole, 4 coefficients", dict(model="pinhole", camera=CAMERA,
                                     coefficients=(-0.12, 0.03, 0.0005, -0.0003))),
    ("pinhole, 5 coefficients", dict(model="pinhole", camera=CAMERA,
                                     coefficients=(-0.12, 0.03, 0.0005, -0.0003, 0.004))),
    ("pinhole, 8 coefficients", dict(model="pinhole", camera=CAMERA + (1.5,),
                                     coefficients=(0.2, 0.05, 0.0005, -0.0003, 0.0, 0.3, 0.02,
                                                   0.0))),
    ("fisheye", dict(model="fisheye", camera=(1400.0, 1400.0, 2010.0, 1490.0),
                     coefficients=(0.05, -0.01, 0.002, -0.0003))),
    ("android", dict(model="android", camera=(2900.0, 2890.0, 1990.0, 1510.0, 0.0),
                     coefficients=(-0.12, 0.03, 0.0, 0.0005, -0.0003))),
    ("ptlens", dict(model="ptlens", coefficients=(0.01, -0.03, 0.02))),
    ("poly3", dict(model="poly3", coefficients=(-0.04,))),
    ("poly5", dict(model="poly5", coefficients=(-0.05, 0.01))),
]


def sensor_position(model, coefficients, u, v, camera=None, frame=FRAME):
    """Where the lens puts output position (u, v) on the sensor: the model's closed form in
    double, with the calibration's own camera as the output camera ("keep")."""
    c = list(coefficients)
    if model in ("ptlens", "poly3", "poly5"):
        centre = np.array(frame, dtype=float) / 2
        norm = min(frame) / 2
        du, dv = u - centre[0], v - centre[1]
        ru = np.hypot(du, dv) / norm
        if model == "ptlens":
            a, b, k = c
            scale = a * ru**3 + b * ru**2 + k * ru + 1 - a - b - k
        elif model == "poly3":
            scale = 1 - c[0] + c[0] * ru**2
        else:
            scale = 1 + c[0] * ru**2 + c[1] * ru**4
        return centre[0] + du * scale, centre[1] + dv * scale
    fx, fy, cx, cy = camera[:4]
    skew = camera[4] if len(camera) > 4 else 0.0
    y = (v - cy) / fy
    x = (u - cx - skew * y) / fx
    r2 = x * x + y * y
    if model == "fisheye":
        r = np.sqrt(r2)
        theta = np.arctan(r)
        t2 = theta * theta
        theta_d = theta * (1 + c[0] * t2 + c[1] * t2**2 + c[2] * t2**3 + c[3] * t2**4)
        scale = np.where(r > 0, theta_d / np.where(r > 0, r, 1), 1.0)
        xd, yd = x * scale, y * scale
    else:
        if model == "android":
            k1, k2, k3, p1, p2 = c
            k4 = k5 = k6 = 0.0
        else:
            c += [0.0] * (8 - len(c))
            k1, k2, p1, p2, k3, k4, k5, k6 = c
        radial = (1 + k1 * r2 + k2 * r2**2 + k3 * r2**3) / (1 + k4 * r2 + k5 * r2**2 +
                                                             k6 * r2**3)
        xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
        yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return fx * xd + skew * yd + cx, fy * yd + cy


def lattice(columns, rows, margin, frame=FRAME):
    """columns x rows positions of the frame, `margin` (a share of the frame) from its sides."""
    xs = np.linspace(margin * frame[0], (1 - margin) * frame[0], columns)
    ys = np.linspace(margin * frame[1], (1 - margin) * frame[1], rows)
    grid_x, grid_y = np.meshgrid(xs, ys)
    return np.stack([grid_x.ravel(), grid_y.ravel()], axis=1)


def distances(a, b):
    return np.hypot(*(np.asarray(a, dtype=float) - np.asarray(b, dtype=float)).T)


def smallest_scale(arguments, points, step=0.5):
    """The smallest singular value of the closed form's Jacobian at each point."""
    def model(p):
        return np.stack(sensor_position(arguments["model"], arguments["coefficients"],
                                        p[:, 0], p[:, 1], arguments.get("camera")), axis=1)
    dx = (model(points + [step, 0]) - model(points - [step, 0])) / (2 * step)
    dy = (model(points + [0, step]) - model(points - [0, step])) / (2 * step)
    return np.linalg.svd(np.stack([dx, dy], axis=2), compute_uv=False)[:, -1]


class Models(unittest.TestCase):
    def test_to_sensor_is_the_models_closed_form(self):
        # Between the grid's nodes the block interpolates: to-sensor is the closed form
        # within the interpolation error of a mild lens (measured at most 0.018 px). The
        # library's to-output inverse stops within 0.5 virtual units of the sensor
        # position; in output pixels that is divided by the lens's local scale.
        points = lattice(23, 17, 0.05)
        half_unit = 0.5 * FRAME[0] / 8192
        for name, arguments in MODELS:
            with self.subTest(name):
                warp = zaniq.Warp.from_calibration(**arguments)
                sensor = warp.map_points(points, reverse=True)
                expected = np.stack(sensor_position(arguments["model"],
                                                    arguments["coefficients"],
                                                    points[:, 0], points[:, 1],
                                                    arguments.get("camera")), axis=1)
                self.assertLess(distances(sensor, expected).max(), 0.025)
                back = distances(warp.map_points(sensor), points)
                bound = half_unit / smallest_scale(arguments, points) + 0.025
                self.assertTrue((back <= bound).all(), (back / bound).max())

    def test_the_report_tells_the_output_camera(self):
        warp = zaniq.Warp.from_calibration(**MODELS[0][1])
        self.assertEqual(warp.build_report,
                         {"model": "pinhole", "output_camera": "keep", "output_fx": CAMERA[0],
                          "output_fy": CAMERA[1], "output_cx": CAMERA[2],
                          "output_cy": CAMERA[3], "output_skew": 0.0,
                          "tiling_error_px": 0.0})
        skewed = zaniq.Warp.from_calibration(**MODELS[2][1])  # skew 1.5, kept by "keep"
        self.assertEqual(skewed.build_report["output_skew"], 1.5)
        inside = zaniq.Warp.from_calibration(**MODELS[2][1], output_camera="inside")
        self.assertEqual(inside.build_report["output_skew"], 0.0)
        self.assertIsNone(zaniq.Warp.default().build_report)


def write(directory, name, text):
    path = os.path.join(directory, name)
    with open(path, "w") as f:
        f.write(text)
    return path


OPENCV_YAML = """%YAML:1.0
---
image_width: 4000
image_height: 3000
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 2900., 0., 2000., 0., 2900., 1500., 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 1
   cols: 5
   dt: d
   data: [ -1.2e-01, 3.0e-02, 5.0e-04, -3.0e-04, 4.0e-03 ]
"""

OPENCV_XML = """<?xml version="1.0"?>
<opencv_storage>
<image_width>4000</image_width>
<image_height>3000</image_height>
<camera_matrix type_id="opencv-matrix">
  <rows>3</rows>
  <cols>3</cols>
  <dt>d</dt>
  <data>
    2900. 0. 2000. 0. 2900. 1500. 0. 0. 1.</data></camera_matrix>
<distortion_coefficients type_id="opencv-matrix">
  <rows>5</rows>
  <cols>1</cols>
  <dt>d</dt>
  <data>
    -1.2e-01 3.0e-02 5.0e-04 -3.0e-04 4.0e-03</data></distortion_coefficients>
</opencv_storage>
"""


class Sources(unittest.TestCase):
    def test_every_form_of_a_calibration_gives_the_same_record(self):
        arguments = MODELS[1][1]
        expected = zaniq.Warp.from_calibration(**arguments).to_record()
        description = {"model": "pinhole", "camera": list(CAMERA),
                       "coefficients": list(arguments["coefficients"]),
                       "imageSize": list(FRAME)}
        with tempfile.TemporaryDirectory() as tmp:
            json_path = write(tmp, "calibration.json", json.dumps(description))
            sources = {
                "dict": dict(calibration=description),
                "dict with NumPy values": dict(calibration={
                    **description, "camera": np.array(CAMERA)}),
                "JSON text": dict(calibration=json.dumps(description)),
                "JSON file": dict(calibration=json_path),
                "JSON file as pathlib.Path": dict(calibration=pathlib.Path(json_path)),
                "OpenCV YAML": dict(model="pinhole",
                                    calibration=write(tmp, "camera.yml", OPENCV_YAML)),
                "OpenCV XML": dict(model="pinhole",
                                   calibration=write(tmp, "camera.xml", OPENCV_XML)),
                "NumPy arguments": dict(model="pinhole", camera=np.array(CAMERA),
                                        coefficients=np.array(arguments["coefficients"])),
            }
            # OpenCV's forms each need a library this build may lack.
            read = {"OpenCV YAML": zaniq._zaniq.OPENCV_YAML,
                    "OpenCV XML": zaniq._zaniq.OPENCV_XML}
            for name, source in sources.items():
                with self.subTest(name):
                    if not read.get(name, True):
                        with self.assertRaisesRegex(zaniq.ZaniqError, "Debian"):
                            zaniq.Warp.from_calibration(**source)
                        continue
                    self.assertEqual(zaniq.Warp.from_calibration(**source).to_record(),
                                     expected)

    def test_androids_form_keeps_its_arrays(self):
        # The intrinsics are over the pre-correction array, which is the frame unless one
        # is given; the active array is told beside the record, offset inside it.
        camera, distortion = [2900.0, 2890.0, 1990.0, 1510.0, 0.0], [-0.12, 0.03, 0.0, 5e-4, -3e-4]
        android = {"android.lens.intrinsicCalibration": camera,
                   "android.lens.distortion": distortion,
                   "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4032, 3024],
                   "android.sensor.info.activeArraySize": [8, 6, 4016, 3012]}
        warp = zaniq.Warp.from_calibration(calibration=android)
        same = zaniq.Warp.from_calibration("android", camera=camera, coefficients=distortion,
                                           frame=(4032, 3024))
        self.assertEqual(warp.to_record(), same.to_record())
        self.assertEqual(warp.point_domain, (4032, 3024))
        report = warp.build_report
        self.assertEqual((report["pre_correction_array"], report["active_array"]),
                         ((0, 0, 4032, 3024), (8, 6, 4016, 3012)))
        self.assertNotIn("active_array", same.build_report)

    def test_a_calibration_made_at_another_size_is_scaled_to_the_frame(self):
        # Made on a 2 x 2 binned capture: the same lens, every camera value halved.
        full = zaniq.Warp.from_calibration(**MODELS[0][1])
        binned = zaniq.Warp.from_calibration(
            "pinhole", camera=[v / 2 for v in CAMERA], calibration_size=(2000, 1500),
            coefficients=MODELS[0][1]["coefficients"], frame=FRAME)
        self.assertEqual(binned.to_record(), full.to_record())
        self.assertEqual(binned.build_report, full.build_report)


class Options(unittest.TestCase):
    def test_output_camera_rules(self):
        # Barrel and pincushion: "inside" leaves no output position off the sensor, "whole"
        # shows every sensor position in the output, each just so (touching the border).
        frame = np.array(FRAME, dtype=float)
        border = np.concatenate([lattice(41, 2, 0.0), lattice(2, 31, 0.0)])
        for coefficients in [(-0.12, 0.03, 0.0, 0.0), (0.1, 0.02, 0.0, 0.0)]:
            for rule in ["inside", "whole"]:
                with self.subTest(coefficients=coefficients, rule=rule):
                    warp = zaniq.Warp.from_calibration("pinhole", camera=CAMERA,
                                                       coefficients=coefficients,
                                                       output_camera=rule)
                    self.assertEqual(warp.build_report["output_camera"], rule)
                    landed = warp.map_points(border, reverse=rule == "inside")
                    outside = np.maximum(-landed, landed - frame).max(axis=1)
                    self.assertLess(outside.max(), 0.5)
                    self.assertGreater(outside.max(), -2.0)

    def test_geometry_and_tiling(self):
        cases = [
            ("35x27", dict(geometry="35x27"), 1, 0),
            ("geometry 1", dict(geometry=1), 1, 0),
            ("one rotation, 3 x 3 tiles", dict(rotation=(0.5, -0.3, 0.2), tiles=(3, 3)), 2, 9),
            ("a rotation per tile row", dict(rotation=[(0.5, 0, 0), (0.6, 0, 0), (0.7, 0, 0)],
                                             tiles=(2, 3)), 2, 6),
        ]
        for name, options, geometry, tiles in cases:
            with self.subTest(name):
                warp = zaniq.Warp.from_calibration(**MODELS[0][1], **options)
                described = warp.to_json()
                self.assertEqual(described["grid"]["geometry"], geometry)
                self.assertEqual(len(described["grid"]["nodes"]),
                                 35 * 27 if geometry == 1 else 67 * 51)
                perspective = described["perspective"]
                self.assertEqual(bool(perspective["enable"]), tiles > 0)
                error = warp.build_report["tiling_error_px"]
                if tiles:
                    self.assertEqual(len(perspective["matrices"]), tiles)
                    self.assertTrue(0.0 < error < 10.0, error)
                else:
                    self.assertEqual(error, 0.0)

    def test_a_rotation_folded_into_the_grid(self):
        # No tiles; the grid itself turns the view, as the tiles do within their error.
        lens = dict(MODELS[0][1], rotation=(0.5, -0.3, 0.2))
        tiled = zaniq.Warp.from_calibration(**lens, tiles=(3, 3))
        folded = zaniq.Warp.from_calibration(**lens, fold_rotation=True)
        still = zaniq.Warp.from_calibration(**MODELS[0][1])
        self.assertFalse(folded.to_json()["perspective"]["enable"])
        self.assertEqual(folded.build_report["tiling_error_px"], 0.0)
        points = lattice(9, 7, 0.1)
        sensor = folded.map_points(points, reverse=True)
        self.assertGreater(distances(sensor, still.map_points(points, reverse=True)).max(), 10)
        self.assertLess(distances(sensor, tiled.map_points(points, reverse=True)).max(),
                        tiled.build_report["tiling_error_px"] + 0.05)

    def test_tiling_error_is_the_lens_bending_the_rotation(self):
        # The tiles act on distorted positions: exact for a lens without distortion; on a
        # barrel lens the best tiling is still off, by the error reported.
        rotation = dict(rotation=(0.5, -0.3, 0.2), tiles=(3, 3), camera=CAMERA)
        flat = zaniq.Warp.from_calibration("pinhole", coefficients=(0, 0, 0, 0), **rotation)
        barrel = zaniq.Warp.from_calibration("pinhole", coefficients=(-0.12, 0.03, 0, 0),
                                             **rotation)
        self.assertLess(flat.build_report["tiling_error_px"], 1e-3)
        self.assertGreater(barrel.build_report["tiling_error_px"], 0.02)


class Refusals(unittest.TestCase):
    def test_each_refusal_names_the_argument(self):
        lens = dict(camera=CAMERA, coefficients=(-0.12, 0.03, 0.0, 0.0))
        with tempfile.TemporaryDirectory() as tmp:
            missing = os.path.join(tmp, "none.json")
            cases = [
                ("unknown model", dict(model="zoom", **lens), "model: "),
                ("model not a name", dict(model=3, **lens), "model: must be a name"),
                ("no model", dict(**lens), "give model with camera and coefficients"),
                ("camera too short", dict(model="pinhole", camera=(1, 2, 3),
                                          coefficients=lens["coefficients"]), "camera: "),
                ("zero focal length", dict(model="pinhole", camera=(0, 2900, 2000, 1500),
                                           coefficients=lens["coefficients"]), "camera: "),
                ("boolean in camera", dict(model="pinhole", camera=(True, 1, 1, 1),
                                           coefficients=lens["coefficients"]),
                 "camera: a boolean"),
                ("camera as text", dict(model="pinhole", camera="1,2,3,4",
                                        coefficients=lens["coefficients"]), "camera: "),
                ("three pinhole coefficients", dict(model="pinhole", camera=CAMERA,
                                                    coefficients=(0.1, 0, 0)),
                 "coefficients: "),
                ("NaN coefficient", dict(model="fisheye", camera=CAMERA,
                                         coefficients=(0.1, math.nan, 0, 0)), "coefficients: "),
                ("no coefficients", dict(model="poly3"), "give coefficients"),
                ("camera beside a calibration", dict(calibration={"model": "poly3"}, **lens),
                 "give either calibration FILE or camera and coefficients"),
                ("calibration of another type", dict(calibration=5), "calibration: must be"),
                ("missing calibration file", dict(calibration=missing), f"{missing}: "),
                ("a dict that is no calibration", dict(calibration={"lens": 1}),
                 "calibration: field "),
                ("NaN in a dict", dict(calibration={"model": "pinhole",
                                                    "camera": [2900, math.nan, 2000, 1500],
                                                    "coefficients": [0.1, 0, 0, 0]}),
                 "calibration: field 'camera[1]': nan is not finite"),
                ("infinity in a NumPy array", dict(calibration={
                    "model": "poly3", "coefficients": np.array([-np.inf])}),
                 "calibration: field 'coefficients[0]': -inf is not finite"),
                ("fractional frame", dict(model="pinhole", frame=(4000.5, 3000), **lens),
                 "frame: "),
                ("frame of three", dict(model="pinhole", frame=(4000, 3000, 1), **lens),
                 "frame: "),
                ("calibration size zero", dict(model="pinhole", calibration_size=(0, 3000),
                                               **lens), "calibration_size: "),
                ("geometry 3", dict(model="pinhole", geometry=3, **lens), "geometry: "),
                ("geometry by a wrong name", dict(model="pinhole", geometry="64x48", **lens),
                 "geometry: "),
                ("unknown output camera", dict(model="pinhole", output_camera="fit", **lens),
                 "output_camera: "),
                ("rotation of two", dict(model="pinhole", rotation=(1, 2), **lens),
                 "rotation: "),
                ("infinite angle", dict(model="pinhole", rotation=(0, math.inf, 0), **lens),
                 "rotation: "),
                ("second row's rotation", dict(model="pinhole", tiles=(1, 2),
                                               rotation=[(0, 0, 0), (0, "a", 0)], **lens),
                 "rotation: 'a' is not a number"),
                ("tiles not a pair", dict(model="pinhole", rotation=(1, 0, 0), tiles=3, **lens),
                 "tiles: "),
                ("four tile columns", dict(model="pinhole", rotation=(1, 0, 0), tiles=(4, 1),
                                           **lens), "tiles: '4x1' is not a tiling"),
            ]
            for name, arguments, prefix in cases:
                with self.subTest(name):
                    with self.assertRaises(zaniq.ZaniqError) as raised:
                        zaniq.Warp.from_calibration(**arguments)
                    self.assertTrue(str(raised.exception).startswith(prefix),
                                    str(raised.exception))
                    self.assertEqual(raised.exception.code, 4)


if __name__ == "__main__":
    unittest.main()
