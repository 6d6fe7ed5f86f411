"""End-to-end runs of the zaniq command-line tool."""

import json
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import zlib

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


def read_png(path):
    """(width, height, rows of RGB tuples) of an 8-bit RGB or RGBA PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "not a PNG"
    pos, chunks = 8, []
    width = height = channels = 0
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and color in (2, 6), (depth, color)
            channels = 3 if color == 2 else 4
        elif kind == b"IDAT":
            chunks.append(body)
        pos += 12 + length
    raw = zlib.decompress(b"".join(chunks))
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc
                                      else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + 3]) for x in range(width)])
        previous = line
    return width, height, rows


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
        for command in ("demo", "points", "crop"):
            with self.subTest(command=command):
                out = run(command, "--help").stdout
                self.assertIn(f"Usage: zaniq {command}", out)
                self.assertEqual(out, run("help", command).stdout)
                self.assertIn("exit status: 0 success; 1 the library refused", out)
        self.assertIn("Subcommands:", run("--help").stdout)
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
        points = "10 20\n30.5,40.25\n# comment\n\n3999 2999\n"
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

    def test_bad_input_exits_2_with_a_message(self):
        good = self.write("warp.json", json.dumps(identity_warp()))
        bad_field = identity_warp()
        bad_field["perspective"]["weight"] = 300
        bad_nodes = {"grid": {"enable": 1, "geometry": 2, "definedOn": [4000, 3000],
                              "nodes": [[0, 0]]},
                     "perspective": {"enable": 0}, "pointDomain": [4000, 3000]}
        short = self.path("short.bin")
        with open(short, "wb") as f:
            f.write(b"\0" * 100)
        cases = [
            (["points", "--warp", self.path("missing.json")], "",
             "missing.json: No such file or directory"),
            (["points", "--record", short], "", "exactly 27840 bytes"),
            (["points", "--warp", self.write("m.json", "{")], "",
             "malformed JSON at line 1, column 2"),
            (["points", "--warp", self.write("w.json", json.dumps(bad_field))], "",
             "perspective.weight"),
            (["points", "--warp", self.write("n.json", json.dumps(bad_nodes))], "",
             "grid.nodes"),
            (["points", "--warp", good], "1 2 3\n", "line 1"),
            (["points", "--warp", good], "1\nabc def\n", "line 1"),
            (["points", "--warp", good], "nan 2\n", "line 1"),
            (["points", "--warp", good, "--format", "xml"], "", "--format"),
            (["points"], "", "exactly one of"),
            (["crop", "--crop", "1,2,3", "--out", "10x10", "--points", "-"], "", "--crop"),
            (["frobnicate"], "", "unknown command"),
            (["points", "--bogus"], "", "--bogus"),
        ]
        for args, stdin, message in cases:
            with self.subTest(args=args):
                result = run(*args, stdin=stdin, check=False)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertEqual(len(result.stderr.strip().splitlines()), 1, result.stderr)

    def test_log_shows_library_lines(self):
        points = self.write("p.txt", "1 1\n")
        result = run("crop", "--crop", "0,0,4000,3000", "--out", "1920x1080", "--points",
                     points, "--log")
        self.assertIn("CropDEBUG: point idx - 0", result.stderr)

    @unittest.skipUnless(shutil.which("xmllint"), "xmllint not installed")
    def test_pictures_are_valid_xml(self):
        svg = self.path("demo.svg")
        run("demo", "--svg", svg)
        warp = self.write("warp.json", json.dumps(identity_warp()))
        points_svg = self.path("points.svg")
        run("points", "--warp", warp, "--svg", points_svg, stdin="1 2\n3000 2000\n")
        for picture in (svg, points_svg):
            subprocess.run(["xmllint", "--noout", picture], check=True)

    @unittest.skipUnless(shutil.which("chromium"), "chromium not installed")
    def test_picture_renders_in_a_browser(self):
        svg = self.path("demo.svg")
        run("demo", "--svg", svg)
        with open(svg) as f:
            text = f.read()
        width, height = (round(float(v)) for v in
                         re.search(r'<svg[^>]* width="([\d.]+)" height="([\d.]+)"', text).groups())
        png = self.path("demo.png")
        command = ["chromium", "--headless", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   f"--user-data-dir={self.path('profile')}", f"--screenshot={png}",
                   f"--window-size={width},{height}", "file://" + svg]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        subprocess.run(command, check=True, capture_output=True, timeout=120)
        w, h, rows = read_png(png)
        self.assertEqual((w, h), (width, height))
        colours = {pixel for row in rows[::7] for pixel in row[::7]}
        self.assertGreater(len(colours), 8, "the picture is blank")
        # The frame outline (4000 x 3000, dark) sits where the viewBox puts it: its top
        # edge is a long dark run of the row at the frame's top.
        vx, vy, vw, vh = (float(v) for v in re.search(r'viewBox="([-\d. ]+)"', text)
                          .group(1).split())
        top = round((0 - vy) / vh * h)
        left = round((0 - vx) / vw * w)
        right = round((4000 - vx) / vw * w)
        dark_rows = [y for y in range(max(top - 3, 0), min(top + 4, h))
                     if sum(1 for x in range(left, right) if sum(rows[y][x]) < 200)
                     > 0.8 * (right - left)]
        self.assertTrue(dark_rows, "no frame outline at the expected place")
        bottom = round((3000 - vy) / vh * h)
        self.assertAlmostEqual((right - left) / (bottom - top), 4000 / 3000, delta=0.02)


if __name__ == "__main__":
    unittest.main()
