"""zaniq make-warp end to end: a calibration in each form becomes a record, and the record
maps points both ways through the tool as the calibration says."""

import json
import math
import os
import shutil
import subprocess
import tempfile
import unittest

from test_tool import RECORD_BYTES, run

# A mild barrel lens on a 4000 x 3000 frame, as OpenCV's pinhole model gives it.
CAMERA = (3000.0, 3000.0, 2000.0, 1500.0)
COEFFICIENTS = (-0.12, 0.03, 0.001, -0.0005, 0.0)

OPENCV_YAML = """%YAML:1.0
---
image_width: {w}
image_height: {h}
camera_matrix: !!opencv-matrix
   rows: 3
   cols: 3
   dt: d
   data: [ {fx}, 0., {cx}, 0., {fy}, {cy}, 0., 0., 1. ]
distortion_coefficients: !!opencv-matrix
   rows: 1
   cols: 5
   dt: d
   data: [ {k} ]
"""

OPENCV_XML = """<?xml version="1.0"?>
<opencv_storage>
<image_width>{w}</image_width>
<image_height>{h}</image_height>
<camera_matrix type_id="opencv-matrix">
  <rows>3</rows>
  <cols>3</cols>
  <dt>d</dt>
  <data>
    {fx} 0. {cx} 0. {fy} {cy} 0. 0. 1.</data></camera_matrix>
<distortion_coefficients type_id="opencv-matrix">
  <rows>5</rows>
  <cols>1</cols>
  <dt>d</dt>
  <data>
    {k}</data></distortion_coefficients>
</opencv_storage>
"""


def pinhole(u, v, camera=CAMERA, k=COEFFICIENTS):
    """Where OpenCV's pinhole model puts the undistorted pixel (u, v) on the sensor."""
    fx, fy, cx, cy = camera
    k1, k2, p1, p2, k3 = k
    x, y = (u - cx) / fx, (v - cy) / fy
    r2 = x * x + y * y
    radial = 1 + k1 * r2 + k2 * r2 * r2 + k3 * r2 * r2 * r2
    xd = x * radial + 2 * p1 * x * y + p2 * (r2 + 2 * x * x)
    yd = y * radial + p1 * (r2 + 2 * y * y) + 2 * p2 * x * y
    return fx * xd + cx, fy * yd + cy


def csv_points(stdout):
    """The rows of a points csv as lists of floats, with its header."""
    lines = stdout.splitlines()
    return lines[0], [[float(v) for v in line.split(",")] for line in lines[1:]]


def lattice(width=4000, height=3000, step=250, margin=100):
    return [(x, y) for y in range(margin, height - margin + 1, step)
            for x in range(margin, width - margin + 1, step)]


class MakeWarp(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def path(self, name):
        return os.path.join(self.tmp, name)

    def write(self, name, text):
        with open(self.path(name), "w") as f:
            f.write(text)
        return self.path(name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def make(self, *args):
        """make-warp to a record and a description; returns the summary. A build without
        the optional reader of an OpenCV file's form skips (the case of) the test."""
        result = run("make-warp", *args, "--write-record", self.path("w.bin"), "--write-json",
                     self.path("w.json"), check=False)
        if result.returncode == 2 and "form needs" in result.stderr:
            raise unittest.SkipTest(result.stderr.strip())
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout

    def from_coefficients(self, *extra):
        return self.make("--model", "pinhole", "--camera", ",".join(map(str, CAMERA)),
                         "--coefficients=" + ",".join(map(str, COEFFICIENTS)), *extra)

    def test_coefficients_to_a_record_that_maps_both_ways(self):
        summary = self.from_coefficients("--frame", "4000x3000")
        self.assertIn("model: pinhole from the command line", summary)
        self.assertIn("grid: 67 x 51 nodes", summary)
        self.assertIn("output camera: keep", summary)
        self.assertIn("fx 3000, fy 3000, cx 2000, cy 1500", summary)
        self.assertIn("tiling: none", summary)
        self.assertEqual(len(self.read("w.bin")), RECORD_BYTES)
        output = "".join(f"{x} {y}\n" for x, y in lattice())
        record = ["--record", self.path("w.bin")]
        # To-sensor of output positions is the model's own distorted position, to within
        # the grid's interpolation between nodes.
        sensor = run("points", *record, "--reverse", "--format", "csv", stdin=output).stdout
        header, rows = csv_points(sensor)
        self.assertEqual(header, "out_x,out_y,x,y")
        worst = max(math.dist(pinhole(ox, oy), (x, y)) for ox, oy, x, y in rows)
        self.assertLess(worst, 0.05)
        # The barrel pulls the corners in: the record is not the identity.
        self.assertGreater(max(math.dist((ox, oy), (x, y)) for ox, oy, x, y in rows), 50)
        # Back to the output through the library: within its stop rule (0.5 virtual units,
        # about 0.25 px on this frame) of where the point started.
        _, back = csv_points(run("points", *record, "--format", "csv", stdin=sensor).stdout)
        self.assertEqual([row[:2] for row in back], [row[2:] for row in rows])
        self.assertLess(max(math.dist(row[2:], start) for row, start in zip(back, lattice())),
                        0.3)
        # The JSON description is the same warp.
        self.assertEqual(run("points", "--warp", self.path("w.json"), "--reverse",
                             stdin=output).stdout,
                         run("points", *record, "--reverse", stdin=output).stdout)
        # The coarser grid, under either name: the same record, as close to the model for
        # a lens this smooth.
        records = []
        for geometry in ("35x27", "1"):
            self.assertIn("grid: 35 x 27 nodes", self.from_coefficients("--geometry", geometry))
            records.append(self.read("w.bin"))
        self.assertEqual(records[0], records[1])
        _, rows = csv_points(run("points", *record, "--reverse", "--format", "csv",
                                 stdin=output).stdout)
        self.assertLess(max(math.dist(pinhole(ox, oy), (x, y)) for ox, oy, x, y in rows), 0.05)

    def test_each_calibration_form_gives_the_same_record(self):
        self.from_coefficients("--frame", "4000x3000")
        expected = self.read("w.bin")
        fx, fy, cx, cy = CAMERA
        k = COEFFICIENTS
        full = dict(w=4000, h=3000, fx=fx, fy=fy, cx=cx, cy=cy)
        # Made at half the size: the camera matrix is scaled to the frame, exactly here.
        half = dict(w=2000, h=1500, fx=fx / 2, fy=fy / 2, cx=cx / 2, cy=cy / 2)
        forms = {
            "camera.yml": OPENCV_YAML.format(**full, k=", ".join(map(str, k))),
            "camera.xml": OPENCV_XML.format(**full, k=" ".join(map(str, k))),
            "half.yaml": OPENCV_YAML.format(**half, k=", ".join(map(str, k))),
            "half.xml": OPENCV_XML.format(**half, k=" ".join(map(str, k))),
            "camera.json": json.dumps({"model": "pinhole", "camera": list(CAMERA),
                                       "coefficients": list(k), "imageSize": [4000, 3000]}),
            "half.json": json.dumps({"model": "pinhole", "camera": [fx / 2, fy / 2, cx / 2,
                                                                    cy / 2],
                                     "coefficients": list(k), "imageSize": [2000, 1500]}),
            # A JSON file is known by its content, not its name.
            "camera.txt": json.dumps({"model": "pinhole", "camera": list(CAMERA),
                                      "coefficients": list(k)}),
            # Android's distortion is the same polynomial, its terms in another order.
            "android.json": json.dumps({
                "android.lens.intrinsicCalibration": [*CAMERA, 0],
                "android.lens.distortion": [k[0], k[1], k[4], k[2], k[3]],
                "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000]}),
        }
        for name, text in forms.items():
            with self.subTest(form=name):
                path = self.write(name, text)
                model = [] if text.startswith("{") else ["--model", "pinhole"]
                summary = self.make("--calibration", path, *model, "--frame", "4000x3000")
                form = "JSON" if text.startswith("{") else "OpenCV"
                model = "android" if "android" in name else "pinhole"
                self.assertIn(f"model: {model} from {form} calibration {path}", summary)
                self.assertEqual(self.read("w.bin"), expected)
                self.assertEqual("half" in name, "camera matrix scaled" in summary, summary)
        # The frame defaults to the calibration's size; another size given on the command
        # line scales as the file's own would.
        self.make("--calibration", self.path("half.json"))
        self.assertEqual(json.loads(self.read("w.json"))["pointDomain"], [2000, 1500])
        self.make("--model", "pinhole", "--camera", f"{fx / 2},{fy / 2},{cx / 2},{cy / 2}",
                  "--coefficients=" + ",".join(map(str, k)), "--calibration-size",
                  "2000x1500", "--frame", "4000x3000")
        self.assertEqual(self.read("w.bin"), expected)
        self.make("--model", "android", "--camera", ",".join(map(str, CAMERA)) + ",0",
                  "--coefficients=" + ",".join(map(str, (k[0], k[1], k[4], k[2], k[3]))))
        self.assertEqual(self.read("w.bin"), expected)
        # Applications report positions in the active array: the summary says where it
        # lies in the pre-correction array the intrinsics are measured in.
        path = self.write("active.json", json.dumps({
            "android.lens.intrinsicCalibration": [*CAMERA, 0],
            "android.lens.distortion": [k[0], k[1], k[4], k[2], k[3]],
            "android.sensor.info.preCorrectionActiveArraySize": [0, 0, 4000, 3000],
            "android.sensor.info.activeArraySize": [8, 6, 3984, 2988]}))
        summary = self.make("--calibration", path)
        self.assertIn("the calibration is over the pre-correction active array [0 0 4000 3000]",
                      summary)
        self.assertIn("the active array [8 6 3984 2988] lies at offset (8, 6) in it", summary)
        self.assertEqual(self.read("w.bin"), expected)

    def test_other_models_from_files_and_the_command_line(self):
        fisheye = (0.05, -0.01, 0.002, -0.0003)
        camera = ",".join(map(str, CAMERA))
        yaml = OPENCV_YAML.replace("cols: 5", "cols: 4").format(
            w=4000, h=3000, fx=CAMERA[0], fy=CAMERA[1], cx=CAMERA[2], cy=CAMERA[3],
            k=", ".join(map(str, fisheye)))
        # (command line, file name, file text, arguments beside the file)
        cases = [
            (["--model", "fisheye", "--camera", camera, "--coefficients",
              ",".join(map(str, fisheye))], "fisheye.yml", yaml, ["--model", "fisheye"]),
            (["--model", "ptlens", "--coefficients=0.01,-0.02,0.005"], "ptlens.json",
             json.dumps({"model": "ptlens", "coefficients": [0.01, -0.02, 0.005]}), []),
            (["--model", "poly5", "--coefficients=-0.05,0.01"], "poly5.json",
             json.dumps({"model": "poly5", "coefficients": [-0.05, 0.01]}), []),
        ]
        for line, name, text, beside in cases:
            with self.subTest(model=line[1]):
                self.make(*line)
                expected = self.read("w.bin")
                self.make("--calibration", self.write(name, text), *beside)
                self.assertEqual(self.read("w.bin"), expected)
                # A lens moves points: not the identity.
                moved = run("points", "--record", self.path("w.bin"), "--reverse", "--format",
                            "csv", stdin="100 100\n").stdout.splitlines()[1].split(",")
                self.assertGreater(math.dist(map(float, moved[:2]), map(float, moved[2:])), 1)

    def test_output_camera_rules(self):
        border = [(4000 * i / 8, 0) for i in range(9)] + [(4000 * i / 8, 3000) for i in range(9)]
        border += [(0, 3000 * i / 6) for i in range(1, 6)] + [(4000, 3000 * i / 6)
                                                              for i in range(1, 6)]
        points = "".join(f"{x} {y}\n" for x, y in border)

        def within_frame(rows, tolerance=0.5):
            return all(-tolerance <= x <= 4000 + tolerance and -tolerance <= y <= 3000 + tolerance
                       for x, y in rows)

        focal = {}
        for rule in ("keep", "inside", "whole"):
            with self.subTest(rule=rule):
                summary = self.from_coefficients("--output-camera", rule)
                self.assertIn(f"output camera: {rule}", summary)
                focal[rule] = float(summary.split(": fx ")[1].split(",")[0])
                record = ["--record", self.path("w.bin")]
                _, to_sensor = csv_points(run("points", *record, "--reverse", "--format",
                                              "csv", stdin=points).stdout)
                _, to_output = csv_points(run("points", *record, "--format", "csv",
                                              stdin=points).stdout)
                if rule == "inside":
                    # No black corners: the output's border comes from the sensor.
                    self.assertTrue(within_frame(row[2:] for row in to_sensor), to_sensor)
                if rule == "whole":
                    # The sensor's border is seen in the output.
                    self.assertTrue(within_frame(row[2:] for row in to_output), to_output)
                if rule == "keep":
                    # A barrel lens spreads the sensor beyond the output of its own camera.
                    self.assertFalse(within_frame(row[2:] for row in to_output))
        self.assertEqual(focal["keep"], CAMERA[0])
        self.assertLess(focal["whole"], focal["keep"])

    def test_a_rotation_adds_a_tiling_and_says_its_error(self):
        summary = self.from_coefficients("--rotation", "0.5,-0.3,0.2", "--tiles", "3x3")
        self.assertRegex(summary, r"tiling: 3 x 3, one rotation; tiling error [0-9.e-]+ px")
        warp = json.loads(self.read("w.json"))
        self.assertTrue(warp["perspective"]["enable"])
        self.assertEqual((warp["perspective"]["columns"], warp["perspective"]["rows"]), (3, 3))
        error = float(summary.split("tiling error ")[1].split()[0])
        self.assertLess(error, 5.0)
        output = "".join(f"{x} {y}\n" for x, y in lattice(step=500))
        _, tiled = csv_points(run("points", "--record", self.path("w.bin"), "--reverse",
                                  "--format", "csv", stdin=output).stdout)
        # Folded into the grid the rotation is exact: the tiles' answers are as far from it
        # as the error the summary gave, no farther.
        summary = self.from_coefficients("--rotation", "0.5,-0.3,0.2", "--fold-rotation")
        self.assertIn("tiling: none; the rotation is folded into the grid nodes (exact)", summary)
        self.assertFalse(json.loads(self.read("w.json"))["perspective"]["enable"])
        _, folded = csv_points(run("points", "--record", self.path("w.bin"), "--reverse",
                                   "--format", "csv", stdin=output).stdout)
        apart = [math.dist(a[2:], b[2:]) for a, b in zip(tiled, folded)]
        self.assertLess(max(apart), error + 0.05)
        self.assertGreater(max(apart), error / 4)
        # Rolling shutter: one rotation per tile row, the rows' matrices differ.
        summary = self.from_coefficients("--tiles", "1x3", "--rotation", "0,0,0.1",
                                         "--rotation=0,0,0.2", "--rotation", "0,0,0.3")
        self.assertIn("tiling: 1 x 3, 3 rotations, one per tile row", summary)
        matrices = json.loads(self.read("w.json"))["perspective"]["matrices"]
        self.assertEqual(len(matrices), 3)
        self.assertEqual(len({tuple(m) for m in matrices}), 3)


if __name__ == "__main__":
    unittest.main()
