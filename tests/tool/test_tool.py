"""End-to-end runs of the zaniq command-line tool."""

import json
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest

TOOL = os.environ["ZANIQ_TOOL"]
RECORD_BYTES = 27840


def run(*args, stdin="", check=True):
    result = subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True)
    if check and result.returncode != 0:
        raise AssertionError(f"zaniq {' '.join(args)} exited {result.returncode}: {result.stderr}")
    return result


def identity_warp(width=4000, height=3000):
    """A warp with a single identity matrix: points come back where they were."""
    return {"grid": {"enable": False},
            "perspective": {"enable": True, "rows": 1, "columns": 1, "weight": 256,
                            "definedOn": [width, height],
                            "matrices": [[1, 0, 0, 0, 1, 0, 0, 0, 1]]},
            "pointDomain": [width, height]}


def lens_warp():
    """35 x 27 outer-ring grid over a 4000 x 3000 frame with a mild radial distortion."""
    nodes = []
    for r in range(27):
        for c in range(35):
            x, y = (c - 1) * 125.0 - 2000.0, (r - 1) * 125.0 - 1500.0
            k = 1.0 + 0.03 * (x * x + y * y) / (2500.0 * 2500.0)
            nodes.append([x * k, y * k])
    warp = identity_warp()
    warp["grid"] = {"enable": True, "geometry": 1, "definedOn": [4000, 3000], "nodes": nodes}
    return warp


class Tool(unittest.TestCase):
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

    def test_help_on_every_command(self):
        for command in ("demo", "points", "crop", "make-warp", "inspect"):
            with self.subTest(command=command):
                out = run(command, "--help").stdout
                self.assertIn(f"Usage: zaniq {command}", out)
                self.assertEqual(out, run("help", command).stdout)
                self.assertIn("exit status: 0 success; 1 the library refused", out)
        self.assertIn("Subcommands:", run("--help").stdout)
        self.assertEqual(run("help", "help").stdout, run("--help").stdout)
        version = run("--version").stdout
        self.assertRegex(version, r"ZanIQUtils \d+\.\d+\.\d+, Tarn \d+\.\d+\.\d+")

    def test_demo_prints_its_tables_and_picture(self):
        svg = self.path("demo.svg")
        out = run("demo", "--svg", svg).stdout
        self.assertIn("Default warp: 4000 x 3000 frame, grid 67 x 51 nodes, tiling 3 x 3", out)
        self.assertIn("Crop [200 150 3600 2700] to 1920 x 1080", out)
        self.assertRegex(out, r"face box .* kept")
        self.assertRegex(out, r"top edge .* dropped")
        self.assertIn(f"Picture written to {svg}", out)
        self.assertTrue(os.path.getsize(svg) > 1000)

    def test_points_through_an_identity_warp_in_every_format(self):
        # On an 8192 x 6144 frame the scalings into and out of the warp's domain are exact.
        warp = self.write("warp.json", json.dumps(identity_warp(8192, 6144)))
        points = "10 20 # a trailing comment\n30.5,40.25\n# comment\n\n3999 2999\n"
        text = run("points", "--warp", warp, stdin=points).stdout
        self.assertRegex(text, r"10\s+20 ->\s+10\s+20")
        csv = run("points", "--warp", warp, "--format", "csv", stdin=points).stdout
        self.assertEqual(csv.splitlines()[0], "x,y,out_x,out_y")
        self.assertEqual(csv.splitlines()[2], "30.5,40.25,30.5,40.25")
        data = json.loads(run("points", "--warp", warp, "--format", "json", stdin=points).stdout)
        self.assertEqual(data["points"][2], {"in": [3999, 2999], "out": [3999, 2999]})

    def test_record_round_trip_maps_the_same_points(self):
        record = self.path("warp.bin")
        warp = self.write("warp.json", json.dumps(lens_warp()))
        run("points", "--warp", warp, "--write-record", record)
        self.assertEqual(os.path.getsize(record), RECORD_BYTES)
        points = "100 200\n2000 1500\n-50 3100\n3999 0\n"
        from_json = run("points", "--warp", warp, "--format", "csv", stdin=points).stdout
        from_record = run("points", "--record", record, "--format", "csv",
                          stdin=points).stdout
        self.assertEqual(from_json, from_record)
        # The lens moves points: the mapping is not the identity.
        moved = [row.split(",") for row in from_json.splitlines()[1:]]
        self.assertNotEqual(moved[0][2:], moved[0][:2])

    def test_crop_points_and_regions(self):
        points = self.write("p.txt", "0 0\n4000 3000\n")
        out = run("crop", "--crop", "0,0,4000,3000", "--out", "1920x1080", "--points",
                  points, "--format", "csv").stdout
        self.assertEqual(out.splitlines()[1:], ["0,0,240,0", "4000,3000,1680,1080"])
        regions = self.write("r.txt", "100 200 400 300\n-1000 200 500 300\n")
        svg = self.path("crop.svg")
        out = run("crop", "--crop", "0,0,4000,3000", "--out", "1920x1080", "--regions",
                  regions, "--min-region-ratio", "0.5", "--svg", svg).stdout
        self.assertRegex(out, r"276\s+72\s+144\s+108 kept")
        self.assertRegex(out, r"0\s+0\s+0\s+0 dropped")
        kept = run("crop", "--crop", "0,0,4000,3000", "--out", "1920x1080", "--regions",
                   regions).stdout
        self.assertRegex(kept, r"0\s+72\s+60\s+108 kept")

    def test_failures_exit_with_their_status_and_one_line(self):
        good = self.write("warp.json", json.dumps(identity_warp()))
        bad_field = identity_warp()
        bad_field["perspective"]["weight"] = 300
        bad_nodes = {"grid": {"enable": 1, "geometry": 2, "definedOn": [4000, 3000],
                              "nodes": [[0, 0]]},
                     "perspective": {"enable": 0}, "pointDomain": [4000, 3000]}
        short = self.path("short.bin")
        with open(short, "wb") as f:
            f.write(b"\0" * 100)
        boolean_value = identity_warp()
        boolean_value["perspective"]["matrices"][0][4] = True
        unknown_inner = identity_warp()
        unknown_inner["perspective"]["scale"] = 2
        partly_disabled = identity_warp()
        partly_disabled["grid"] = {"enable": False, "geometry": 1}
        grid_without_geometry = self.path("geometry0.bin")
        with open(grid_without_geometry, "wb") as f:
            f.write(struct.pack("<I", 1) + b"\0" * (RECORD_BYTES - 4))
        huge = self.path("huge.bin")
        with open(huge, "wb") as f:
            f.truncate(512 << 20)  # sparse: refused by its size, never read
        long_line = "1 " + "2" * 200 + "x\n"
        crop = ["crop", "--crop", "0,0,4000,3000", "--out", "1920x1080"]
        svg_in_dir = os.path.join(self.path("no-such-dir"), "x.svg")
        pinhole = ["make-warp", "--model", "pinhole", "--camera", "3000,3000,2000,1500",
                   "--coefficients=-0.1,0.01,0,0"]
        to_record = ["--write-record", self.path("made.bin")]
        yaml = self.write("camera.yml", "%YAML:1.0\n---\nimage_width: 4000\n")
        lens_json = self.write("lens.json", json.dumps({
            "model": "ptlens", "coefficients": [0.01, -0.02, 0.005], "imageSize": [4000, 3000]}))
        # (arguments, standard input, exit status, text the one line of stderr holds)
        cases = [
            (["points", "--warp", self.path("missing.json")], "", 2,
             "missing.json: No such file or directory"),
            (["points", "--warp", self.tmp], "", 2, "is a directory"),
            (["points", "--warp", good, "--in", self.tmp], "", 2, "is a directory"),
            (["points", "--record", short], "", 2, "exactly 27840 bytes, got 100"),
            (["points", "--record", huge], "", 2, "exactly 27840 bytes, got 536870912"),
            (["points", "--warp", huge], "", 2, "536870912 bytes, more than the limit of 16777216"),
            (["points", "--warp", self.write("m.json", "{")], "", 2,
             "malformed JSON at line 1, column 2"),
            (["points", "--warp", self.write("m2.json", '{"grid": {\n  "enable": tru}}')], "",
             2, "malformed JSON at line 2, column"),
            (["points", "--warp", self.write("d.json", '{"grid": {"enable": false, '
                                                      '"enable": true}}')], "", 2,
             "field 'grid.enable': given twice"),
            (["points", "--warp", self.write("b.json", json.dumps(boolean_value))], "", 2,
             "field 'perspective.matrices[0][4]': a boolean is not a number"),
            (["points", "--warp", self.write("u.json", json.dumps(unknown_inner))], "", 2,
             "field 'perspective.scale': unknown field"),
            (["points", "--warp", self.write("p.json", json.dumps(partly_disabled))], "", 2,
             "field 'grid.definedOn': missing"),
            (["points", "--warp", self.write("w.json", json.dumps(bad_field))], "", 2,
             "perspective.weight"),
            (["points", "--warp", self.write("n.json", json.dumps(bad_nodes))], "", 2,
             "grid.nodes"),
            (["points", "--warp", good], "1 2 3\n", 2, "stdin: line 1: expected two numbers"),
            (["points", "--warp", good], "1 1\n# c\nabc def\n", 2,
             "line 3: 'abc' is not a number: 'abc def'"),
            (["points", "--warp", good], "1 -inf\n", 2, "line 1: -inf is not finite"),
            (["points", "--warp", good], "1e39 2\n", 2, "line 1: 1e+39 is beyond the float range"),
            (["points", "--warp", good], "1e999 2\n", 2, "line 1: 1e999 is beyond the float"),
            (["points", "--warp", good], "true 2\n", 2, "line 1: a boolean is not a number"),
            (["points", "--warp", good], "1 2\0junk\n3 4\n", 2, "line 1: NUL byte"),
            (["points", "--warp", good], "1 2\n3 4\0\n", 2, "line 2: NUL byte"),
            (["points", "--warp", good], long_line, 2, "'1 " + "2" * 75 + "...'"),
            (["points", "--warp", good, "--format", "xml"], "", 2,
             "--format: 'xml' is not a format: give text, csv or json"),
            (["points", "--warp", good, "--format", "2"], "", 2, "'2' is not a format"),
            (["points", "--record", "/dev/zero"], "", 2,
             "/dev/zero: more than the limit of 27840 bytes"),
            (["points", "--warp", good], "3.4028236e38 0\n", 2,
             "line 1: 3.4028236e+38 is beyond the float range"),
            (["points", "--warp", good], "x " + "\u00e9" * 100 + "\n", 2,
             "'x " + "\u00e9" * 75 + "...'"),
            (["points"], "", 2, "exactly one of"),
            (["points", "--warp", "default", "--crop", "0,0,10,10"], "", 2,
             "--crop and --out go together"),
            (["points", "--bogus"], "", 2, "--bogus"),
            (["frobnicate"], "", 2, "unknown command"),
            (["help", "frobnicate"], "", 2, "unknown command"),
            (["crop", "--crop", "1,2,3", "--out", "10x10", "--points", "-"], "", 2, "--crop"),
            (["crop", "--crop", "0,0,1.5,10", "--out", "10x10", "--points", "-"], "", 2,
             "--crop: width 1.5 is not a whole number"),
            (["crop", "--crop", "0,0,2147483648,1", "--out", "10x10", "--points", "-"], "", 2,
             "beyond the int32 range"),
            (["crop", "--crop", "0,0,10,10", "--out", "0x10", "--points", "-"], "", 2,
             "--out: width and height must lie in 1..2147483647"),
            (["crop", "--crop", "0,0,10,10", "--out", "1x1x1", "--points", "-"], "", 2,
             "--out: '1x1x1' is not WxH, e.g. 1920x1080 (one 'x' between the width and the "
             "height)"),
            (["crop", "--crop", "0,0,10,10", "--out", "10.5x10", "--points", "-"], "", 2,
             "--out: width 10.5 is not a whole number"),
            ([*crop, "--points", "-", "--min-region-ratio", "nan"], "", 2,
             "--min-region-ratio: nan is not a number"),
            ([*crop, "--points", "-", "--min-region-ratio", "inf"], "", 2, "is not finite"),
            ([*crop, "--points", "-"], "x,y,out_x,out_y\n1,2,3,4\n1,2,nan,nan\n", 2,
             "stdin: line 3: nan is not a number"),
            ([*crop, "--points", "-"], "x,y,out_x\n1,2,3\n", 2,
             "line 1: a header naming out_x or out_y needs both, as out_x,out_y: 'x,y,out_x'"),
            ([*crop, "--regions", "-"], "1 2 3 4.5\n", 2, "line 1: height 4.5 is not a whole"),
            ([*crop, "--points", "-", "--regions", "-"], "", 2, "exactly one of"),
            # Path options: an empty path is bad usage; '-' is standard input for the
            # tables only, and never a file named '-'.
            (["points", "--warp", "default", "--svg", ""], "1 1\n", 2,
             "--svg: an empty path names no file"),
            (["demo", "--svg", ""], "", 2, "--svg: an empty path names no file"),
            (["points", "--warp", "default", "--in", ""], "1 1\n", 2, "--in: an empty path"),
            (["points", "--warp", ""], "", 2, "--warp: an empty path names no file"),
            ([*crop, "--regions", ""], "", 2, "--regions: an empty path names no file"),
            (["points", "--warp", "-", "--in", "-"], json.dumps(identity_warp()), 2,
             "--warp: '-' (standard input) is not read here: give a file"),
            (["points", "--record", "-"], "", 2, "--record: '-' (standard input) is not read"),
            (["points", "--warp", "default", "--write-record", "-"], "", 2,
             "--write-record: '-' (standard output) is not written here: give a file"),
            (["points", "--warp", "default", "--svg", "-"], "1 1\n", 2,
             "--svg: '-' (standard output) is not written here"),
            # The library refuses: status 1, also when there is nothing to map.
            (["crop", "--crop", "0,0,0,10", "--out", "10x10", "--points", "-"], "1 1\n", 1,
             "the library refused the crop: invalid argument (4)"),
            (["crop", "--crop", "0,0,0,10", "--out", "10x10", "--regions", "-"], "", 1,
             "the library refused the crop: invalid argument (4)"),
            (["points", "--warp", "default", "--crop", "0,0,0,10", "--out", "10x10"], "", 1,
             "the library refused the crop: invalid argument (4)"),
            (["points", "--record", grid_without_geometry], "", 1,
             "the library refused the warp: invalid warp input (0x4000002)"),
            # An output that cannot be written: status 1, naming the path.
            (["points", "--warp", good, "--svg", svg_in_dir], "1 1\n", 1,
             svg_in_dir + ": No such file or directory"),
            (["points", "--warp", good, "--svg", "/dev/full"], "1 1\n", 1,
             "/dev/full: No space left on device"),
            (["points", "--warp", good, "--svg", self.tmp], "1 1\n", 1, "is a directory"),
            (["points", "--warp", "default", "--write-record", svg_in_dir], "", 1,
             svg_in_dir + ": No such file or directory"),
            (["points", "--warp", "default", "--write-json", "/dev/full"], "", 1,
             "/dev/full: No space left on device"),
            (["points", "--record", grid_without_geometry, "--write-json", self.path("g.json")],
             "", 1, "g.json: the record cannot be described in JSON: field 'grid.geometry'"),
            (["demo", "--svg", svg_in_dir], "", 1, "No such file or directory"),
            # To the sensor: the crop cannot be undone, tables name the output columns.
            (["points", "--warp", "default", "--reverse", "--crop", "0,0,10,10", "--out",
              "10x10"], "1 1\n", 2, "--reverse maps output positions of the warp back to the "
                                    "sensor: --crop and --out do not apply"),
            (["points", "--warp", "default", "--reverse"], "x,y\n1,2\n", 2,
             "stdin: line 1: points --reverse maps output positions: a header names them as "
             "out_x,out_y (or warped_x,warped_y): 'x,y'"),
            (["points", "--warp", "default"], "out_x,out_y\n1,2\n", 2,
             "line 1: points maps sensor positions: a header names them as x,y"),
            (["points", "--warp", "default"], "x,y,out_x,out_y\n1,2,3\n", 2,
             "line 2: expected 4 fields: '1,2,3'"),
            (["points", "--warp", "default", "--reverse", "--write-record", self.path("r.bin")],
             "", 2, "--crop and --reverse do not apply"),
            (["points", "--record", grid_without_geometry, "--reverse"], "1 1\n", 1,
             "the library refused the warp: invalid warp input (0x4000002)"),
            # make-warp: every value is checked before anything is built or written.
            ([*pinhole], "", 2, "give --write-record FILE and/or --write-json FILE"),
            ([*pinhole[:2], "fisheye-ish", *pinhole[3:], *to_record], "", 2,
             "--model: 'fisheye-ish' is not a lens model (pinhole, fisheye, android, ptlens, "
             "poly3, poly5)"),
            (["make-warp", "--model", "ptlens", "--camera", "1,1,1,1", "--coefficients", "0,0,0",
              *to_record], "", 2, "--camera: the ptlens model has no camera matrix"),
            (["make-warp", "--model", "fisheye", "--coefficients", "0,0,0,0", *to_record], "", 2,
             "give --camera fx,fy,cx,cy[,s]: the fisheye model needs its camera matrix"),
            ([*pinhole[:5], *to_record], "", 2, "give --coefficients"),
            ([*pinhole[:5], "--coefficients", "0.1,0.2,0.3", *to_record], "", 2,
             "--coefficients: the pinhole model takes 4, 5 or 8 coefficients (k1, k2, p1, p2[, "
             "k3[, k4, k5, k6]]): 3 given"),
            ([*pinhole[:5], "--coefficients", "0.1,abc,0,0", *to_record], "", 2,
             "--coefficients: 'abc' is not a number"),
            ([*pinhole[:5], "--coefficients", "0.1,0,inf,0", *to_record], "", 2,
             "--coefficients: p1 inf is not finite"),
            ([*pinhole[:4], "nan,3000,2000,1500", *pinhole[5:], *to_record], "", 2,
             "--camera: fx nan is not finite"),
            ([*pinhole[:4], "3000,-1,2000,1500", *pinhole[5:], *to_record], "", 2,
             "--camera: fy -1 is not above 0"),
            ([*pinhole[:4], "3000,3000", *pinhole[5:], *to_record], "", 2,
             "--camera: the camera matrix takes fx, fy, cx, cy and an optional skew: 2 values"),
            ([*pinhole[:4], "", *pinhole[5:], *to_record], "", 2, "--camera: '' holds no numbers"),
            ([*pinhole, "--frame", "0x3000", *to_record], "", 2, "--frame: width 0 is not in 1..65536"),
            ([*pinhole, "--frame", "4000.5x3000", *to_record], "", 2,
             "--frame: width 4000.5 is not a whole number"),
            ([*pinhole, "--calibration-size", "4000", *to_record], "", 2,
             "--calibration-size: '4000' is not WxH, e.g. 4000x3000"),
            ([*pinhole, "--geometry", "3", *to_record], "", 2,
             "--geometry: '3' is not a grid: give 67x51 (or 2) or 35x27 (or 1)"),
            ([*pinhole, "--output-camera", "zoom", *to_record], "", 2,
             "--output-camera: 'zoom' is not an output camera (keep, inside, whole)"),
            ([*pinhole, "--rotation", "1,2", *to_record], "", 2,
             "--rotation: a rotation takes roll, pitch, yaw in degrees: 2 values given"),
            ([*pinhole, "--rotation", "1,nan,3", *to_record], "", 2,
             "--rotation: pitch nan is not finite"),
            ([*pinhole, "--rotation", "1,2,-90", *to_record], "", 2,
             "--rotation: yaw -90 is beyond 45 degrees either way"),
            ([*pinhole, "--tiles", "3x3", *to_record], "", 2,
             "--tiles: a tiling holds the homographies of a --rotation"),
            ([*pinhole, "--rotation", "1,2,3", "--tiles", "4x1", *to_record], "", 2,
             "--tiles: '4x1' is not a tiling CxR of 1 to 3 columns and rows"),
            ([*pinhole, "--tiles", "1x3", "--rotation", "0,0,1", "--rotation", "0,0,2",
              *to_record], "", 2, "--rotation: given 2 times: give one rotation, or one per "
                                  "tile row (3)"),
            ([*pinhole, "--fold-rotation", *to_record], "", 2,
             "--fold-rotation folds one --rotation into the grid nodes: give exactly one, and "
             "no --tiles"),
            ([*pinhole, "--fold-rotation", "--rotation", "1,0,0", "--tiles", "1x1", *to_record],
             "", 2, "--fold-rotation folds one --rotation"),
            ([*pinhole, "--calibration", yaml, *to_record], "", 2,
             "give either --calibration FILE or --camera and --coefficients"),
            (["make-warp", "--calibration", yaml, *to_record], "", 2,
             yaml + ": an OpenCV calibration file does not say its model: give --model"),
            (["make-warp", "--calibration", lens_json, "--model", "poly3", *to_record], "", 2,
             "--model poly3: " + lens_json + " holds a calibration of the ptlens model"),
            (["make-warp", "--calibration", lens_json, "--calibration-size", "2000x1500",
              *to_record], "", 2, "--calibration-size 2000x1500: the calibration says it was "
                                  "made at 4000x3000"),
            (["make-warp", "--calibration", self.path("none.yml"), *to_record], "", 2,
             "none.yml: No such file or directory"),
            (["make-warp", "--calibration", self.tmp, *to_record], "", 2, "is a directory"),
            (["make-warp", "--calibration", "-", *to_record], "", 2,
             "--calibration: '-' (standard input) is not read here"),
            (["make-warp", "--calibration", self.write("bad.json", '{"model": "pinhole"'),
              *to_record], "", 2, "bad.json: "),
            (["make-warp", "--model", "pinhole", "--calibration", self.write("bad.yml", "x: [1"),
              *to_record], "", 2, "bad.yml"),
            ([*pinhole, "--write-record", svg_in_dir], "", 1,
             svg_in_dir + ": No such file or directory"),
            ([*pinhole, "--write-json", "/dev/full"], "", 1, "/dev/full: No space left on device"),
            ([*pinhole, "--write-record", self.tmp], "", 1, "is a directory"),
            # inspect: its own formats; the library's refusal and unwritable pictures.
            (["inspect", "--warp", "default", "--format", "csv"], "", 2,
             "--format: 'csv' is not a format here: give text or json"),
            (["inspect"], "", 2, "exactly one of"),
            (["inspect", "--record", grid_without_geometry], "", 1, "the library refused"),
            (["inspect", "--warp", "default", "--svg", "/dev/full"], "", 1,
             "/dev/full: No space left on device"),
            (["inspect", "--warp", "default", "--svg", svg_in_dir], "", 1,
             "No such file or directory"),
        ]
        for args, stdin, status, message in cases:
            with self.subTest(args=args, stdin=stdin[:20]):
                result = run(*args, stdin=stdin, check=False)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)
        self.assertFalse(os.path.exists(self.path("no-such-dir")))
        self.assertFalse(os.path.exists(self.path("made.bin")))
        self.assertEqual(os.listdir(self.tmp).count("x.svg"), 0)

    def run_to(self, stdout, args, stdin="", preexec=None):
        """Runs the tool with its standard output on `stdout` (a file object or None)."""
        return subprocess.run([TOOL, *args], input=stdin.encode(), stdout=stdout,
                              stderr=subprocess.PIPE, preexec_fn=preexec)

    def test_a_standard_output_that_fails_is_a_failure(self):
        warp = self.write("warp.json", json.dumps(identity_warp()))
        points = self.write("p.txt", "1 1\n")
        commands = [
            ["points", "--warp", warp, "--in", points],
            ["crop", "--crop", "0,0,10,10", "--out", "10x10", "--points", points],
            ["demo", "--svg", self.path("demo.svg")],
            ["points", "--warp", warp, "--in", points, "--reverse"],
            ["inspect", "--warp", warp, "--format", "json"],
            ["make-warp", "--model", "poly3", "--coefficients", "0.01", "--write-record",
             self.path("made.bin")],
            ["points", "--help"],
            ["--version"],
        ]
        for args in commands:
            with self.subTest(args=args, stdout="/dev/full"):
                with open("/dev/full", "w") as full:
                    result = self.run_to(full, args)
                self.assertEqual(result.returncode, 1, result.stderr)
                # make-warp writes its files before its summary, and says so.
                self.assertRegex(result.stderr.decode(),
                                 r"^(record written to \S+ \(27840 bytes\)\n)?"
                                 r"zaniq[a-z -]*: stdout: No space left on device\n$")
            with self.subTest(args=args, stdout="closed"):
                result = self.run_to(None, args, preexec=lambda: os.close(1))
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("stdout: Bad file descriptor", result.stderr.decode())
        # A file opened after a closed standard output does not take its place.
        svg = self.path("p.svg")
        result = self.run_to(None, ["points", "--warp", warp, "--in", points, "--svg", svg],
                             preexec=lambda: os.close(1))
        self.assertEqual(result.returncode, 1)
        with open(svg) if os.path.exists(svg) else open(os.devnull) as f:
            self.assertNotIn("out x", f.read())

    def test_a_closed_standard_input_is_unreadable_input(self):
        result = subprocess.run([TOOL, "points", "--warp", "default"], capture_output=True,
                                preexec_fn=lambda: os.close(0))
        self.assertEqual(result.returncode, 2)
        self.assertEqual(result.stderr, b"zaniq points: stdin: Bad file descriptor\n")

    def test_a_failed_write_leaves_the_old_file_and_no_temporary(self):
        import resource
        import signal
        warp = self.write("warp.json", json.dumps(identity_warp()))
        target = self.write("p.svg", "old picture\n")

        def small_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (500, 500))
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        result = self.run_to(subprocess.DEVNULL, ["points", "--warp", warp, "--svg", target],
                             stdin="1 1\n2 2\n", preexec=small_files)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn(f"zaniq points: {target}: File too large", result.stderr.decode())
        with open(target) as f:
            self.assertEqual(f.read(), "old picture\n")
        self.assertEqual(sorted(os.listdir(self.tmp)), ["p.svg", "warp.json"])

    def test_values_at_the_edges_are_accepted(self):
        warp = self.write("warp.json", json.dumps(identity_warp(8192, 6144)))
        # Subnormal and largest floats are finite: mapped, not refused; NaN marks a missing
        # point, mapped to NaN.
        out = run("points", "--warp", warp, "--format", "csv",
                  stdin="1e-45 0\n-3.4028234e38 0\n0x1p-149 1\nnan 5\n3.4028235e38 0\n"
                  ).stdout.splitlines()
        self.assertEqual(len(out), 6)
        self.assertTrue(out[1].startswith("1.4013e-45,0,"), out[1])
        self.assertEqual(out[4], "nan,5,nan,nan")
        # FLT_MAX's shortest text rounds to FLT_MAX: the tool reads back what it prints.
        self.assertTrue(out[5].startswith("3.4028235e+38,0,"), out[5])
        # Fractional crop points are rounded half away from zero; any finite ratio is taken,
        # outside 0..1 with a warning.
        crop = ["crop", "--crop", "0,0,4000,3000", "--out", "4000x3000", "--format", "csv"]
        rows = run(*crop, "--points", "-", stdin="2.5 -2.5\n1.49 0\n").stdout.splitlines()
        self.assertEqual([row.split(",")[:2] for row in rows[1:]], [["3", "-3"], ["1", "0"]])
        result = run(*crop, "--regions", "-", "--min-region-ratio", "1.5",
                     stdin="0 0 100 100\n")
        self.assertEqual(result.stdout.splitlines()[1], "0,0,100,100,0,0,0,0,0")
        self.assertIn("warning: minimum region ratio 1.5 lies outside 0..1", result.stderr)
        result = run(*crop, "--points", "-", "--min-region-ratio", "0.5", stdin="1 1\n")
        self.assertEqual(result.stderr,
                         "zaniq crop: warning: --min-region-ratio has no effect on points\n")

    def test_empty_input_gives_no_rows(self):
        warp = self.write("warp.json", json.dumps(identity_warp()))
        for stdin in ("", "# only a comment\n\n"):
            with self.subTest(stdin=stdin):
                csv = run("points", "--warp", warp, "--format", "csv", stdin=stdin).stdout
                self.assertEqual(csv, "x,y,out_x,out_y\n")
                data = json.loads(run("points", "--warp", warp, "--format", "json",
                                      stdin=stdin).stdout)
                self.assertEqual(data, {"points": []})
                crop = ["crop", "--crop", "0,0,10,10", "--out", "10x10", "--format", "csv"]
                self.assertEqual(run(*crop, "--points", "-", stdin=stdin).stdout,
                                 "x,y,out_x,out_y\n")
                regions = json.loads(run(*crop[:-1], "json", "--regions", "-",
                                         stdin=stdin).stdout)
                self.assertEqual(regions, {"regions": []})

    def test_implausible_records_are_mapped_with_a_warning(self):
        neither = identity_warp()
        neither["perspective"] = {"enable": False}
        neither["grid"] = {"enable": False}
        folded = lens_warp()
        nodes = folded["grid"]["nodes"]
        nodes[40], nodes[41] = nodes[41], nodes[40]  # two nodes of row 1 swapped
        absurd = lens_warp()
        absurd["grid"]["nodes"][7] = [3e6, 0]
        record = self.path("random.bin")
        with open(record, "wb") as f:
            f.write(bytes((i * 7919 + 13) % 251 for i in range(RECORD_BYTES)))
        cases = [
            (["--warp", self.write("neither.json", json.dumps(neither))],
             ["enables neither the grid nor the perspective part"]),
            (["--warp", self.write("folded.json", json.dumps(folded))],
             ["the grid folds: ", "depend on the points before it"]),
            (["--warp", self.write("absurd.json", json.dumps(absurd))],
             ["absurd node value (beyond 1e6 px): grid.nodes[7][0] = 3000000"]),
            (["--record", record], ["grid enable is", "not 0 or 1", "enables neither"]),
            (["--warp", "default"], []),
        ]
        for args, warnings in cases:
            with self.subTest(args=args):
                result = run("points", *args, stdin="100 100\n")
                self.assertEqual(len(result.stdout.splitlines()), 2)
                for warning in warnings:
                    self.assertIn(warning, result.stderr)
                lines = result.stderr.splitlines()
                self.assertTrue(all(line.startswith("zaniq points: warning: ")
                                    for line in lines), lines)
                if not warnings:
                    self.assertEqual(lines, [])

    def test_default_warp_written_and_read_back_maps_the_same(self):
        record = self.path("default.bin")
        described = self.path("default.json")
        run("points", "--warp", "default", "--write-record", record, "--write-json", described)
        self.assertEqual(os.path.getsize(record), RECORD_BYTES)
        points = "0 0\n2000 1500\n3999 2999\n-10 5\n"
        direct = run("points", "--warp", "default", "--format", "csv", stdin=points).stdout
        for args in (["--record", record], ["--warp", described]):
            with self.subTest(args=args):
                self.assertEqual(run("points", *args, "--format", "csv", stdin=points).stdout,
                                 direct)

    def test_a_disabled_part_keeps_its_fields_through_json(self):
        record = self.path("default.bin")
        run("points", "--warp", "default", "--write-record", record)
        with open(record, "rb") as f:
            data = bytearray(f.read())
        data[27392:27396] = struct.pack("<I", 0)  # perspectiveEnable: off, matrices kept
        with open(record, "wb") as f:
            f.write(data)
        described = self.path("off.json")
        run("points", "--record", record, "--write-json", described)
        with open(described) as f:
            perspective = json.load(f)["perspective"]
        self.assertFalse(perspective["enable"])
        self.assertEqual((perspective["rows"], perspective["columns"]), (3, 3))
        again = self.path("again.bin")
        run("points", "--warp", described, "--write-record", again)
        with open(again, "rb") as f:
            self.assertEqual(f.read(), bytes(data))

    def test_points_chain_into_crop(self):
        points = "0 0\n2000 1500\n3999 2999\n1234.5 987.25\n"
        csv = run("points", "--warp", "default", "--format", "csv", stdin=points).stdout
        crop = ["--crop", "200,150,3600,2700", "--out", "1920x1080"]
        chained = run("crop", *crop, "--points", "-", "--format", "csv", stdin=csv).stdout
        warped = [row.split(",") for row in csv.splitlines()[1:]]
        rows = [row.split(",") for row in chained.splitlines()[1:]]
        # The crop took the warped columns, rounded half away from zero.
        self.assertEqual([r[:2] for r in rows],
                         [[str(int(math.copysign(math.floor(abs(float(v)) + 0.5), float(v))))
                           for v in w[2:]] for w in warped])
        one = run("points", "--warp", "default", *crop, "--format", "csv", stdin=points).stdout
        lines = one.splitlines()
        self.assertEqual(lines[0], "x,y,warped_x,warped_y,out_x,out_y")
        self.assertEqual([line.split(",")[:4] for line in lines[1:]], warped)
        self.assertEqual([line.split(",")[4:] for line in lines[1:]], [r[2:] for r in rows])

    def test_a_warped_point_the_crop_cannot_take_is_named(self):
        warp = self.write("warp.json", json.dumps(identity_warp(8192, 6144)))
        result = run("points", "--warp", warp, "--crop", "0,0,10,10", "--out", "10x10",
                     "--format", "csv", stdin="1 1\n3e9 0\nnan 1\n3e9 5\n")
        self.assertEqual(result.stdout.splitlines()[2:],
                         ["3e+09,0,3e+09,0,nan,nan", "nan,1,nan,nan,nan,nan",
                          "3e+09,5,3e+09,5,nan,nan"])
        self.assertEqual(result.stderr.splitlines(), [
            "zaniq points: warning: point 2 warped to (3e+09, 0): x 3e+09 is beyond the int32 "
            "range, so it is not cropped (out is nan)",
            "zaniq points: warning: 2 warped points in all lie beyond the int32 range and are "
            "not cropped"])

    def test_streams_points_in_chunks(self):
        warp = self.write("warp.json", json.dumps(identity_warp(8192, 6144)))
        count = 150000  # more than two chunks
        points = "".join(f"{i % 4000} {i % 3000}\n" for i in range(count))
        result = run("points", "--warp", warp, "--format", "csv", stdin=points)
        lines = result.stdout.splitlines()
        self.assertEqual(len(lines), count + 1)
        self.assertEqual(lines[-1], f"{(count - 1) % 4000},{(count - 1) % 3000},"
                                    f"{(count - 1) % 4000},{(count - 1) % 3000}")
        self.assertEqual(result.stderr, "", "no progress when stderr is not a terminal")
        # A bad line after the first chunk: the rows before it are out, status 2.
        bad = run("points", "--warp", warp, stdin=points + "oops\n", check=False)
        self.assertEqual(bad.returncode, 2)
        self.assertIn(f"line {count + 1}: ", bad.stderr)

    def test_crop_streams_points_and_regions_in_chunks(self):
        count = 150000  # more than two chunks
        crop = ["crop", "--crop", "0,0,4000,3000", "--out", "1920x1080", "--format", "json"]
        # Every third region is dropped for its size: the kept flags stay with their rows
        # across chunks, and the rows join into one JSON list.
        regions = "".join("-1000 200 500 300\n" if i % 3 == 0 else "100 200 400 300\n"
                          for i in range(count))
        data = json.loads(run(*crop, "--regions", "-", "--min-region-ratio", "0.5",
                              stdin=regions).stdout)["regions"]
        self.assertEqual(len(data), count)
        self.assertEqual([i for i, r in enumerate(data) if not r["kept"]],
                         list(range(0, count, 3)))
        self.assertEqual(data[-1], {"in": [100, 200, 400, 300], "out": [276, 72, 144, 108],
                                    "kept": True})
        points = "".join(f"{i % 4000} 0\n" for i in range(count))
        data = json.loads(run(*crop, "--points", "-", stdin=points).stdout)["points"]
        self.assertEqual(len(data), count)
        self.assertEqual(data[count - 1], {"in": [(count - 1) % 4000, 0], "out": [959, 0]})
        bad = run(*crop, "--points", "-", stdin=points + "oops 1\n", check=False)
        self.assertEqual(bad.returncode, 2)
        self.assertIn(f"line {count + 1}: ", bad.stderr)

    def test_progress_only_on_a_terminal(self):
        import pty
        warp = self.write("warp.json", json.dumps(identity_warp()))
        points = self.write("p.txt", "1 1\n" * 70000)
        controller, terminal = pty.openpty()
        try:
            result = subprocess.run([TOOL, "points", "--warp", warp, "--in", points],
                                    stdout=subprocess.DEVNULL, stderr=terminal)
            os.close(terminal)
            terminal = None
            shown = b""
            while True:
                try:
                    block = os.read(controller, 4096)
                except OSError:  # the terminal's other side is closed
                    break
                if not block:
                    break
                shown += block
        finally:
            os.close(controller)
            if terminal is not None:
                os.close(terminal)
        self.assertEqual(result.returncode, 0)
        self.assertEqual(shown.decode().replace("\r\n", "\n").split("\r")[1:],
                         ["points mapped: 65536", "points mapped: 70000\n"])

    def test_crop_of_the_whole_int_range_draws_without_overflow(self):
        svg = self.path("x.svg")
        result = run("crop", "--crop", "1,1,2147483647,2147483647", "--out", "1x1", "--points",
                     "-", "--svg", svg, stdin="1 1\n-2147483648 2147483647\n")
        self.assertEqual(result.stderr, f"picture written to {svg}\n")

    def test_log_shows_library_lines(self):
        points = self.write("p.txt", "1 1\n")
        result = run("crop", "--crop", "0,0,4000,3000", "--out", "1920x1080", "--points",
                     points, "--log")
        lines = result.stderr.splitlines()
        self.assertIn("CropDEBUG: point idx - 0 Point In[1 1], Point Out[240 0]", lines)
        self.assertEqual(len(lines), len(set(lines)), "each library line once")

    @unittest.skipUnless(shutil.which("xmllint"), "xmllint not installed")
    def test_pictures_are_valid_xml(self):
        svg = self.path("demo.svg")
        run("demo", "--svg", svg)
        warp = self.write("warp.json", json.dumps(identity_warp()))
        points_svg = self.path("points.svg")
        run("points", "--warp", warp, "--svg", points_svg, stdin="1 2\n3000 2000\n")
        for picture in (svg, points_svg):
            subprocess.run(["xmllint", "--noout", picture], check=True)


if __name__ == "__main__":
    unittest.main()
