"""The zaniq tool and the zaniq module accept and refuse the same inputs, with the same
message text, and tell the same regions kept: one table run through both."""

import json
import math
import os
import re
import struct
import subprocess
import tempfile
import unittest
import warnings

import numpy as np

import zaniq

TOOL = os.environ.get("ZANIQ_TOOL")
CROP = (0, 0, 4000, 3000)
OUT = (1920, 1080)


def text(value):
    """A value as a user types it for the tool."""
    if isinstance(value, (bool, np.bool_)):
        return "true" if value else "false"
    if isinstance(value, float):
        return repr(value)  # reads back as the same double: 1e+39, nan, inf, 5e-324
    return str(value)


def joined(values, separator=","):
    return separator.join(text(v) for v in values)


def run_tool(args, stdin=""):
    # Bytes that are not UTF-8 decoded as the module decodes them (see the JSON verdicts).
    done = subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True,
                          errors="backslashreplace")
    warned = [line.split(": warning: ", 1)[1] for line in done.stderr.splitlines()
              if ": warning: " in line]
    errors = [line for line in done.stderr.splitlines() if ": warning: " not in line]
    return done.returncode, done.stdout, errors, warned


def run_module(call):
    """("ok", result) or ("refused", phrase without the argument's name), and warnings."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            outcome = ("ok", call())
        except zaniq.ZaniqError as e:
            outcome = ("refused", re.sub(r"^\w+(\[[^\]]*\])?: ", "", str(e), count=1))
        finally:
            zaniq.clear_settings()
    warned = [str(w.message) for w in caught]
    assert all(w.category is zaniq.ZaniqWarning for w in caught), [w.category for w in caught]
    return outcome, warned


def csv_rows(stdout):
    return [line.split(",") for line in stdout.strip().splitlines()[1:]]


def float_bits(values):
    """Bit patterns, every NaN as one: the tool prints any NaN as "nan"."""
    values = np.array(values, dtype=np.float32)
    values[np.isnan(values)] = np.nan
    return values.view(np.uint32).tolist()


# (name, tool arguments, stdin, module call, tool csv rows -> comparable, module result ->
# comparable). Every value reaches the tool as the text a user would type for it.
def coordinate_case(x):
    warp = zaniq.Warp.default()
    return (f"point x {text(x)}", ["points", "--warp", "default", "--format", "csv"],
            f"{text(x)} 1500\n", lambda: warp.map_points(np.array([[x, 1500.0]])),
            lambda rows: float_bits([float(v) for v in rows[0][2:]]),
            lambda out: float_bits(out[0]))


def crop_point_case(x, y):
    return (f"crop point {text(x)} {text(y)}",
            ["crop", "--crop", joined(CROP), "--out", "x".join(map(str, OUT)), "--points", "-",
             "--format", "csv"],
            f"{text(x)} {text(y)}\n", lambda: zaniq.crop_points([[x, y]], CROP, OUT),
            lambda rows: [int(v) for v in rows[0][2:]], lambda out: out[0].tolist())


def region_case(region, crop=CROP, out=OUT, ratio=None):
    args = ["crop", "--crop", joined(crop), "--out", joined(out, "x"), "--regions", "-",
            "--format", "csv"]
    if ratio is not None:
        args += ["--min-region-ratio", text(ratio)]

    def call():
        if ratio is not None:
            zaniq.set_min_region_ratio(ratio)
        return zaniq.crop_regions([region], crop, out)

    return (f"region {joined(region, ' ')} crop {joined(crop)} out {joined(out, 'x')} "
            f"ratio {ratio}", args, joined(region, " ") + "\n", call,
            lambda rows: ([int(v) for v in rows[0][4:8]], rows[0][8] == "1"),
            lambda result: (result[0][0].tolist(), bool(result[1][0])))


def boolean_points_case(command):
    """A boolean array: NumPy keeps it boolean, the tool reads "true" and "false"."""
    if command == "points":
        warp = zaniq.Warp.default()
        args, call = ["points", "--warp", "default"], lambda: warp.map_points(
            np.array([[True, False]]))
    else:
        args = ["crop", "--crop", joined(CROP), "--out", joined(OUT, "x"), "--points", "-"]
        call = lambda: zaniq.crop_points(np.array([[True, False]]), CROP, OUT)  # noqa: E731
    # A first line of words is a header to the crop command: a row of numbers comes first.
    stdin = "true false\n" if command == "points" else "1 1\ntrue false\n"
    return (f"{command}: boolean array", args, stdin, call, None, None)


def empty_case(kind, crop, out=OUT):
    args = ["crop", "--crop", joined(crop), "--out", joined(out, "x"), f"--{kind}", "-",
            "--format", "csv"]
    call = (lambda: zaniq.crop_points([], crop, out)) if kind == "points" else (
        lambda: zaniq.crop_regions([], crop, out)[0])
    return (f"empty {kind} crop {joined(crop)}", args, "# only a comment\n", call,
            lambda rows: rows, lambda result: result.tolist())


TABLE = [
    # Point coordinates: subnormal and underflowing values are finite; beyond float range
    # and infinities are refused; NaN is taken and maps to NaN.
    *[coordinate_case(x) for x in [2000.5, 5e-324, 1e-45, 1e-46, -0.0, 3.4028234e38, 1e39,
                                   -1e39, math.inf, -math.inf, math.nan]],
    boolean_points_case("points"), boolean_points_case("crop"),
    # Crop points: fractional values rounded half away from zero (the caller's rounding).
    *[crop_point_case(x, y) for x, y in [(2.5, 3), (-2.5, 3), (1999.5, 1500.49),
                                         (2147483647, 0), (2147483648, 0), (1e10, 0),
                                         (math.nan, 0), (math.inf, 0)]],
    # Region fields: whole numbers of any sign.
    *[region_case(r) for r in [(0, 0, 0.5, 1), (0, 0, -5, 10), (2**31, 0, 1, 1),
                               (0, 0, math.nan, 1), (0, 0, 1e300, 1)]],
    # Crop rectangles and output sizes, including the library's own refusal (zero width)
    # and the sums that once overflowed an int in the tool.
    *[region_case((0, 0, 1, 1), crop=c, out=(1, 1)) for c in [
        (0, 0, 1, 1), (0, 0, -1, 5), (0.5, 0, 10, 10), (math.nan, 0, 1, 1), (True, 0, 1, 1),
        (0, 0, 2**31, 1), (1, 1, 2147483647, 2147483647), (0, 0, 0, 3000), ("abc", 0, 1, 1)]],
    *[region_case((0, 0, 1, 1), crop=(0, 0, 100, 100), out=o) for o in [
        (1, 1), (0, 5), (1.5, 2), (2**31, 1), (-1, 5), (10, True)]],
    # The minimum region ratio: any finite float, warned outside 0..1.
    *[region_case((0, 0, 1000, 1000), ratio=r) for r in [
        0.5, 2.0, -1.0, 1e-45, 3.4e38, math.nan, math.inf, 1e39]],
    # Empty input gives an empty result; the library still judges the crop.
    empty_case("points", CROP), empty_case("regions", CROP),
    empty_case("points", (0, 0, 0, 3000)), empty_case("regions", (0, 0, 0, 3000)),
]


@unittest.skipUnless(TOOL, "ZANIQ_TOOL not set")
class ToolAndModuleAgree(unittest.TestCase):
    def test_the_shared_table(self):
        for name, args, stdin, call, from_tool, from_module in TABLE:
            with self.subTest(name):
                code, stdout, errors, tool_warned = run_tool(args, stdin)
                (outcome, value), module_warned = run_module(call)
                self.assertEqual(tool_warned, module_warned)
                if outcome == "ok":
                    self.assertEqual(code, 0, errors)
                    self.assertEqual(from_tool(csv_rows(stdout)), from_module(value))
                else:
                    self.assertIn(code, (1, 2), stdout)
                    self.assertEqual(len(errors), 1, errors)
                    self.assertIn(value, errors[0])

    def test_same_json_verdicts_in_the_same_words(self):
        # The tool writes its message as bytes, quoting input and paths as they are; the
        # module's message is those bytes decoded as UTF-8 with "backslashreplace": text
        # that is valid UTF-8 is the same text, and each byte that is not shows as \xNN.
        # Compared here after the same decoding, strict where the tool's bytes are UTF-8.
        valid = json.dumps(zaniq.Warp.default().to_json())
        texts = {
            "valid": valid.encode(),
            "duplicate key": b'{"pointDomain": [4, 3], "pointDomain": [4, 3]}',
            "malformed on line 2": b'{"pointDomain": [4, 3],\n "grid": }',
            "malformed after UTF-8": '{"pointDomain": [4, 3],\n "gr\u00e9id": }'.encode(),
            "unknown UTF-8 field": '{"pointDomain": [4, 3], "grid": {"enable": 0}, '
                                   '"perspective": {"enable": 0}, "caf\u00e9": 1}'.encode(),
            "not UTF-8": b'{"pointDomain": [4, 3], "caf\xe9": 1}',
            "unknown field": b'{"pointDomain": [4, 3], "grid": {"enable": 0}, "x": 1}',
            "a boolean for a number": b'{"pointDomain": [true, 3], "grid": {"enable": 0}}',
            "too large": b"{" + b" " * (16 << 20) + b"}",
        }
        names = {"not UTF-8 path": b"caf\xe9.json", "UTF-8 path": "caf\u00e9.json".encode()}
        cases = [(name, raw, b"warp.json") for name, raw in texts.items()]
        cases += [(name, texts["malformed on line 2"], file) for name, file in names.items()]
        with tempfile.TemporaryDirectory() as tmp:
            for name, raw, file in cases:
                with self.subTest(name):
                    path = os.path.join(os.fsencode(tmp), file)
                    with open(path, "wb") as f:
                        f.write(raw)
                    done = subprocess.run([TOOL, "points", "--warp", path], input=b"",
                                          capture_output=True)
                    (outcome, _), module_warned = run_module(lambda: zaniq.Warp.from_json(path))
                    if name == "valid":
                        self.assertEqual((done.returncode, outcome), (0, "ok"), done.stderr)
                        self.assertEqual(module_warned, [])
                        continue
                    self.assertEqual(outcome, "refused")
                    with self.assertRaises(zaniq.ZaniqError) as raised:
                        zaniq.Warp.from_json(path)
                    quotes_raw_bytes = name.startswith("not UTF-8")
                    tool_text = done.stderr.decode(
                        "utf-8", "backslashreplace" if quotes_raw_bytes else "strict")
                    self.assertEqual(tool_text, f"zaniq points: {raised.exception}\n")
                    self.assertEqual("\\x" in tool_text, quotes_raw_bytes)

    def test_same_record_warnings(self):
        default = bytearray(zaniq.Warp.default().to_record())
        neither = bytearray(zaniq.RECORD_BYTES)
        neither[27832:27840] = struct.pack("<II", 4000, 3000)
        enable_two = bytearray(default)
        enable_two[0:4] = struct.pack("<I", 2)
        absurd = bytearray(default)
        absurd[8:12] = struct.pack("<f", 1e7)
        non_finite = bytearray(default)
        non_finite[8:12] = struct.pack("<f", math.inf)
        folded = bytearray(default)
        for row in (10, 11):  # the cell at column 10, row 10 squeezed to no width
            left = 8 + 8 * (row * 67 + 10)
            folded[left + 8:left + 16] = default[left:left + 8]
        records = {"default": default, "neither part": neither, "enable 2": enable_two,
                   "absurd node": absurd, "infinite node": non_finite, "folded": folded}
        with tempfile.TemporaryDirectory() as tmp:
            for name, record in records.items():
                with self.subTest(name):
                    path = os.path.join(tmp, "record.bin")
                    with open(path, "wb") as f:
                        f.write(record)
                    _, _, _, tool_warned = run_tool(["points", "--record", path])
                    _, module_warned = run_module(lambda: zaniq.Warp.from_record(record))
                    self.assertEqual(tool_warned, module_warned)
                    self.assertEqual(bool(module_warned), name != "default")


# make-warp's options and from_calibration's arguments: module name -> tool option.
OPTIONS = {"model": "--model", "camera": "--camera", "coefficients": "--coefficients",
           "calibration": "--calibration", "calibration_size": "--calibration-size",
           "frame": "--frame", "geometry": "--geometry", "output_camera": "--output-camera",
           "rotation": "--rotation", "tiles": "--tiles", "fold_rotation": "--fold-rotation"}
CAMERA = (2900.0, 2900.0, 2000.0, 1500.0)
BARREL = (-0.12, 0.03, 0.0005, -0.0003)

OPENCV_YAML = """%YAML:1.0
---
image_width: 2000
image_height: 1500
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ 1450., 0., 1000., 0., 1450., 750., 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 1
   cols: 5
   dt: d
   data: [ -1.2e-01, 3.0e-02, 5.0e-04, -3.0e-04, 4.0e-03 ]
"""

OPENCV_XML = """<?xml version="1.0"?>
<opencv_storage>
<camera_matrix type_id="opencv-matrix">
  <rows>3</rows>
  <cols>3</cols>
  <dt>d</dt>
  <data>
    1400. 0. 2010. 0. 1400. 1490. 0. 0. 1.</data></camera_matrix>
<distortion_coefficients type_id="opencv-matrix">
  <rows>4</rows>
  <cols>1</cols>
  <dt>d</dt>
  <data>
    5.0e-02 -1.0e-02 2.0e-03 -3.0e-04</data></distortion_coefficients>
</opencv_storage>
"""

CALIBRATION_JSON = {"model": "android", "camera": [2900.0, 2890.0, 1990.0, 1510.0, 0.5],
                    "coefficients": [-0.12, 0.03, 0.0, 0.0005, -0.0003]}


def make_warp_arguments(arguments):
    """The tool's options for from_calibration's arguments, as a user types them."""
    args = []
    for name, value in arguments.items():
        option = OPTIONS[name]
        if name in ("calibration_size", "frame", "tiles"):
            args += [option, joined(value, "x")]
        elif name == "rotation":
            rows = value if value and isinstance(value[0], (list, tuple)) else [value]
            for row in rows:
                args += [option, joined(row)]
        elif name == "fold_rotation":
            args += [option] if value else []
        elif name in ("camera", "coefficients"):
            args += [f"{option}={joined(value)}"]  # a list may start with '-'
        else:
            args += [option, text(value)]
    return args


def in_module_words(message):
    """A tool message with each option's name as the module's argument name."""
    for name, option in sorted(OPTIONS.items(), key=lambda item: -len(item[1])):
        message = message.replace(option, name)
    return message


# (name, from_calibration arguments); a "{dir}" in a calibration path is the fixtures'
# directory. Each is built by both or refused by both, in the same words.
MAKE_WARP = [
    ("pinhole", dict(model="pinhole", camera=CAMERA, coefficients=BARREL)),
    ("pinhole, 8 coefficients, skew", dict(model="pinhole", camera=CAMERA + (1.5,),
                                           coefficients=(0.2, 0.05, 0, 0, 0, 0.3, 0.02, 0))),
    ("fisheye, 35 x 27", dict(model="fisheye", camera=(1400, 1400, 2010, 1490),
                              coefficients=(0.05, -0.01, 0.002, -0.0003), geometry="35x27")),
    ("poly5 on another frame", dict(model="poly5", coefficients=(-0.05, 0.01),
                                    frame=(1920, 1080))),
    ("ptlens, output inside", dict(model="ptlens", coefficients=(0.01, -0.03, 0.02),
                                   output_camera="inside")),
    ("poly3, whole sensor", dict(model="poly3", coefficients=(-0.04,), output_camera="whole")),
    ("calibrated at half size", dict(model="pinhole", camera=[v / 2 for v in CAMERA],
                                     coefficients=BARREL, calibration_size=(2000, 1500),
                                     frame=(4000, 3000))),
    ("rotation on 3 x 3 tiles", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                     rotation=(0.5, -0.3, 0.2), tiles=(3, 3))),
    ("a rotation per tile row", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                     rotation=[(0, 0, 0.2), (0, 0, 0.3), (0, 0, 0.4)],
                                     tiles=(2, 3))),
    ("a rotation folded into the grid", dict(model="fisheye", camera=(1400, 1400, 2010, 1490),
                                             coefficients=(0.05, -0.01, 0.002, -0.0003),
                                             rotation=(0.3, 0.2, -0.4), fold_rotation=True)),
    ("JSON calibration", dict(calibration="{dir}/lens.json", geometry=1)),
    ("OpenCV YAML, frame from the file", dict(model="pinhole", calibration="{dir}/camera.yml")),
    ("OpenCV YAML on a larger frame", dict(model="pinhole", calibration="{dir}/camera.yml",
                                           frame=(4000, 3000))),
    ("OpenCV XML", dict(model="fisheye", calibration="{dir}/camera.xml",
                        output_camera="inside")),
    # Refused.
    ("unknown model", dict(model="zoom", camera=CAMERA, coefficients=BARREL)),
    ("no model", dict(camera=CAMERA, coefficients=BARREL)),
    ("no coefficients", dict(model="pinhole", camera=CAMERA)),
    ("no camera for a pinhole lens", dict(model="pinhole", coefficients=BARREL)),
    ("a camera for a lens profile", dict(model="poly3", camera=CAMERA, coefficients=(0.1,))),
    ("camera of three", dict(model="pinhole", camera=(1, 2, 3), coefficients=BARREL)),
    ("zero focal length", dict(model="pinhole", camera=(0, 2900, 2000, 1500),
                               coefficients=BARREL)),
    ("boolean focal length", dict(model="pinhole", camera=(True, 2900, 2000, 1500),
                                  coefficients=BARREL)),
    ("three pinhole coefficients", dict(model="pinhole", camera=CAMERA,
                                        coefficients=(0.1, 0, 0))),
    ("NaN coefficient", dict(model="fisheye", camera=CAMERA, coefficients=(0.1, math.nan, 0, 0))),
    ("coefficient beyond double", dict(model="poly3", coefficients=(1e400,))),
    ("camera beside a calibration", dict(calibration="{dir}/lens.json", camera=CAMERA)),
    ("OpenCV file without a model", dict(calibration="{dir}/camera.yml")),
    ("model other than the file's", dict(model="pinhole", calibration="{dir}/lens.json")),
    ("calibration size other than the file's", dict(model="pinhole",
                                                    calibration="{dir}/camera.yml",
                                                    calibration_size=(4000, 3000))),
    ("missing calibration file", dict(model="pinhole", calibration="{dir}/none.yml")),
    ("malformed JSON calibration", dict(calibration="{dir}/bad.json")),
    ("frame of zero width", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                 frame=(0, 3000))),
    ("frame too wide", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                            frame=(70000, 3000))),
    ("unknown geometry", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                              geometry="64x48")),
    ("unknown output camera", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                   output_camera="fit")),
    ("rotation of two angles", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                    rotation=(1, 2))),
    ("pitch of 90 degrees", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                 rotation=(0, 90, 0))),
    ("tiles without a rotation", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                      tiles=(3, 3))),
    ("four tile columns", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                               rotation=(1, 0, 0), tiles=(4, 1))),
    ("two rotations for three rows", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                          rotation=[(1, 0, 0), (2, 0, 0)], tiles=(1, 3))),
    ("folding without a rotation", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                        fold_rotation=True)),
    ("folding beside tiles", dict(model="pinhole", camera=CAMERA, coefficients=BARREL,
                                  rotation=(1, 0, 0), tiles=(3, 3), fold_rotation=True)),
    ("a lens the builder refuses", dict(model="pinhole", camera=CAMERA,
                                        coefficients=(1e6, 0, 0, 0))),
]


def calibration_fixtures(directory):
    for name, content in [("camera.yml", OPENCV_YAML), ("camera.xml", OPENCV_XML),
                          ("lens.json", json.dumps(CALIBRATION_JSON)),
                          ("bad.json", '{"model": "pinhole",\n "camera": }')]:
        with open(os.path.join(directory, name), "w") as f:
            f.write(content)


@unittest.skipUnless(TOOL, "ZANIQ_TOOL not set")
class MakeWarpAgrees(unittest.TestCase):
    def test_same_records_and_same_refusals(self):
        with tempfile.TemporaryDirectory() as tmp:
            calibration_fixtures(tmp)
            record_path = os.path.join(tmp, "record.bin")
            for name, arguments in MAKE_WARP:
                with self.subTest(name):
                    if "calibration" in arguments:
                        arguments = {**arguments,
                                     "calibration": arguments["calibration"].format(dir=tmp)}
                    if os.path.exists(record_path):
                        os.remove(record_path)
                    done = subprocess.run([TOOL, "make-warp", *make_warp_arguments(arguments),
                                           "--write-record", record_path],
                                          capture_output=True, text=True)
                    try:
                        warp = zaniq.Warp.from_calibration(**arguments)
                    except zaniq.ZaniqError as e:
                        self.assertEqual(in_module_words(done.stderr),
                                         f"zaniq make-warp: {e}\n")
                        builder = str(e).startswith("the calibration gives no warp: ")
                        self.assertEqual(done.returncode, 1 if builder else 2)
                        continue
                    self.assertEqual(done.returncode, 0, done.stderr)
                    with open(record_path, "rb") as f:
                        self.assertEqual(f.read(), warp.to_record())
                    # The summary's output camera is the report's.
                    report = warp.build_report
                    self.assertIn(f"output camera: {report['output_camera']} ", done.stdout)
                    self.assertIn(f"fx {report['output_fx']:.6g}, fy {report['output_fy']:.6g}",
                                  done.stdout)


@unittest.skipUnless(TOOL, "ZANIQ_TOOL not set")
class ReverseAndInspectAgree(unittest.TestCase):
    def warps(self):
        lens = zaniq.Warp.from_calibration("pinhole", camera=CAMERA, coefficients=BARREL,
                                           rotation=(0.4, -0.2, 0.1), tiles=(3, 3))
        return {"default": zaniq.Warp.default(), "calibration": lens}

    def test_points_reverse_gives_the_same_bits(self):
        rng = np.random.default_rng(11)
        points = rng.uniform([-300, -300], [4300, 3300], size=(400, 2)).astype(np.float32)
        stdin = "\n".join(f"{x!r} {y!r}" for x, y in points.tolist()) + "\nnan 5\n"
        points = np.vstack([points, [[np.nan, 5]]]).astype(np.float32)
        with tempfile.TemporaryDirectory() as tmp:
            for name, warp in self.warps().items():
                with self.subTest(name):
                    path = os.path.join(tmp, "record.bin")
                    with open(path, "wb") as f:
                        f.write(warp.to_record())
                    code, stdout, errors, _ = run_tool(
                        ["points", "--reverse", "--record", path, "--format", "csv"], stdin)
                    self.assertEqual(code, 0, errors)
                    self.assertEqual(stdout.splitlines()[0], "out_x,out_y,x,y")
                    tool = float_bits([[float(v) for v in row[2:]] for row in csv_rows(stdout)])
                    self.assertEqual(tool, float_bits(warp.map_points(points, reverse=True)))

    def test_inspect_gives_the_same_figures(self):
        with tempfile.TemporaryDirectory() as tmp:
            for name, warp in self.warps().items():
                with self.subTest(name):
                    path = os.path.join(tmp, "record.bin")
                    with open(path, "wb") as f:
                        f.write(warp.to_record())
                    code, stdout, errors, _ = run_tool(
                        ["inspect", "--record", path, "--format", "json"])
                    self.assertEqual(code, 0, errors)
                    figures = {k: None if isinstance(v, float) and math.isnan(v) else v
                               for k, v in warp.inspect().items()}
                    tool = json.loads(stdout)
                    self.assertEqual(list(tool), list(figures))
                    self.assertEqual(tool, figures)


# Kept or dropped, as the library tells it. (region, crop, out, ratio, out region, kept)
KEPT = [
    ((0, 0, 1, 1), (0, 0, 1, 1), (1, 1), None, [0, 0, 1, 1], True),
    ((0, 0, 1, 1), (0, 0, 100, 100), (10, 10), None, [0, 0, 0, 0], True),  # zero-area result
    ((5000, 5000, 10, 10), (0, 0, 100, 100), (10, 10), None, [10, 10, 0, 0], True),  # outside
    ((5000, 5000, 10, 10), (0, 0, 100, 100), (10, 10), 0.5, [0, 0, 0, 0], False),
    ((0, 0, 0, 5), (0, 0, 100, 100), (10, 10), None, [0, 0, 0, 0], False),  # no area given
    ((100, 200, 400, 300), CROP, OUT, 0.5, [276, 72, 144, 108], True),
    ((-1000, 200, 500, 300), CROP, OUT, None, [0, 72, 60, 108], True),
    ((-1000, 200, 500, 300), CROP, OUT, 0.5, [0, 0, 0, 0], False),
]


class KeptRegions(unittest.TestCase):
    def test_the_library_tells_kept_and_dropped(self):
        for region, crop, out, ratio, expected, kept in KEPT:
            with self.subTest(region=region, crop=crop, out=out, ratio=ratio):
                name, args, stdin, call, from_tool, from_module = region_case(
                    region, crop, out, ratio)
                (outcome, value), _ = run_module(call)
                self.assertEqual(outcome, "ok", value)
                self.assertEqual(from_module(value), (expected, kept))
                if TOOL:
                    code, stdout, errors, _ = run_tool(args, stdin)
                    self.assertEqual(code, 0, errors)
                    self.assertEqual(from_tool(csv_rows(stdout)), (expected, kept))

    def test_one_call_tells_each_region(self):
        regions = [(100, 200, 400, 300), (-1000, 200, 500, 300)] * 2
        zaniq.set_min_region_ratio(0.5)
        try:
            _, kept = zaniq.crop_regions(regions, CROP, OUT)
        finally:
            zaniq.clear_settings()
        self.assertEqual(kept.tolist(), [True, False, True, False])


if __name__ == "__main__":
    unittest.main()
