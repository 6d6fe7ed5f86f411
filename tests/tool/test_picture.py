"""The pictures of zaniq demo, points --svg and crop --svg: what they show and how they
render in a browser (headless Chromium, when installed)."""

import csv
import html
import io
import json
import math
import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zlib

from test_tool import lens_warp

TOOL = os.environ["ZANIQ_TOOL"]
SVG = "{http://www.w3.org/2000/svg}"
# The picture draws at most this many marks of one kind (desk/PictureThinning.h).
MAX_MARKS = 2500
# Lists, in the page's body, every label of a panel whose drawn text covers a dot or
# another label of the same panel.
LABEL_CHECK = """<script>
const found = [];
for (const id of ["input-panel", "output-panel"]) {
  const g = document.getElementById(id);
  if (!g) continue;
  const labels = [...g.querySelectorAll("text")].map(t => [t.textContent, t.getBBox()]);
  const dots = [...g.querySelectorAll("circle")].map(
      c => [c.cx.baseVal.value, c.cy.baseVal.value, c.r.baseVal.value]);
  labels.forEach(([text, b], i) => {
    for (const [x, y, r] of dots) {
      if (x + r > b.x && x - r < b.x + b.width && y + r > b.y && y - r < b.y + b.height) {
        found.push(`${id}: '${text}' covers the dot at ${x},${y}`);
      }
    }
    for (const [other, o] of labels.slice(i + 1)) {
      if (b.x < o.x + o.width && o.x < b.x + b.width && b.y < o.y + o.height &&
          o.y < b.y + b.height) {
        found.push(`${id}: '${text}' overlaps '${other}'`);
      }
    }
  });
}
document.body.setAttribute("data-collisions", JSON.stringify(found));
</script>"""


def run(*args, stdin=""):
    result = subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"zaniq {' '.join(args)} exited {result.returncode}: {result.stderr}")
    return result.stdout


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


def classes(element):
    return element.get("class", "").split()


def panel(root, name):
    return root.find(f".//{SVG}g[@id='{name}-panel']")


def texts(element):
    return [t.text or "" for t in element.iter(f"{SVG}text")]


def rect_of(element):
    return tuple(float(element.get(k)) for k in ("x", "y", "width", "height"))


class Picture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp()
        cls.warp = cls.write("lens.json", json.dumps(lens_warp()))
        # A lattice of points over the frame, and the moves the tool reports for them.
        grid = "".join(f"{x} {y}\n" for y in range(0, 3001, 500) for x in range(0, 4001, 500))
        cls.points_svg = cls.path("points.svg")
        table = run("points", "--warp", cls.warp, "--format", "csv", "--svg", cls.points_svg,
                    stdin=grid)
        cls.moves = [math.hypot(float(r["out_x"]) - float(r["x"]),
                                float(r["out_y"]) - float(r["y"]))
                     for r in csv.DictReader(io.StringIO(table))]
        cls.points_crop_svg = cls.path("points-crop.svg")
        run("points", "--warp", cls.warp, "--crop", "200,150,3600,2700", "--out", "1920x1080",
            "--svg", cls.points_crop_svg, stdin=grid)
        cls.demo_svg = cls.path("demo.svg")
        run("demo", "--svg", cls.demo_svg)
        regions = cls.write("regions.txt", "100 200 400 300\n-1000 200 500 300\n"
                                           "1500 1000 800 600\n3700 2600 600 600\n")
        cls.crop_svg = cls.path("crop.svg")
        run("crop", "--crop", "200,150,3600,2700", "--out", "1920x1080", "--regions", regions,
            "--min-region-ratio", "0.5", "--svg", cls.crop_svg)
        points = cls.write("cpoints.txt", "0 0\n4000 3000\n2000 1500\n-200 1500\n")
        cls.crop_points_svg = cls.path("crop-points.svg")
        run("crop", "--crop", "200,150,3600,2700", "--out", "1920x1080", "--points", points,
            "--svg", cls.crop_points_svg)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    @classmethod
    def path(cls, name):
        return os.path.join(cls.tmp, name)

    @classmethod
    def write(cls, name, text):
        with open(cls.path(name), "w") as f:
            f.write(text)
        return cls.path(name)

    def test_moves_are_drawn_at_the_stated_scale_and_the_largest_labelled(self):
        root = ET.parse(self.points_svg).getroot()
        legend = " ".join(texts(root.find(f".//{SVG}g[@id='legend']")))
        scale = float(re.search(r"drawn (\d+) times longer", legend).group(1))
        self.assertGreater(scale, 1)
        drawn = sorted(math.hypot(float(l.get("x2")) - float(l.get("x1")),
                                  float(l.get("y2")) - float(l.get("y1")))
                       for l in panel(root, "input").iter(f"{SVG}line"))
        # Every arrow drawn is `scale` times a move; moves too short for an arrow show none.
        self.assertTrue(drawn)
        for length in drawn:
            self.assertTrue(any(abs(length - scale * m) < 0.02 * scale for m in self.moves),
                            length)
        self.assertAlmostEqual(drawn[-1], scale * max(self.moves), delta=0.02 * scale)
        labels = [float(t.text.split()[0]) for t in panel(root, "input").iter(f"{SVG}text")
                  if "measure" in classes(t)]
        largest = sorted(self.moves, reverse=True)[:len(labels)]
        self.assertEqual(len(labels), 5)
        for label, move in zip(sorted(labels, reverse=True), largest):
            self.assertAlmostEqual(label, move, delta=0.05)

    def test_legend_marks_are_the_marks_drawn(self):
        for svg in (self.demo_svg, self.points_svg, self.points_crop_svg, self.crop_svg,
                    self.crop_points_svg):
            root = ET.parse(svg).getroot()
            drawn = {(e.tag, c) for name in ("input", "output") if panel(root, name) is not None
                     for e in panel(root, name).iter() for c in classes(e)}
            legend = root.find(f".//{SVG}g[@id='legend']")
            shown = {(e.tag, c) for e in legend.iter() for c in classes(e)} - {
                (f"{SVG}text", "heading")}
            with self.subTest(svg=os.path.basename(svg)):
                self.assertTrue(shown)
                self.assertLessEqual(shown, drawn)
                # Every kind of mark in the panels has its legend entry.
                marks = {"lattice", "move", "start", "unmapped", "point", "crop", "adjusted",
                         "kept", "dropped", "output", "measure"}
                self.assertEqual({c for _, c in drawn if c in marks},
                                 {c for _, c in shown if c in marks})

    @unittest.skipUnless(shutil.which("chromium"), "chromium not installed")
    def test_labels_do_not_cover_marks(self):
        # Measured by the browser: each label's drawn text box against every dot and every
        # other label of its panel.
        for svg in (self.demo_svg, self.points_svg, self.points_crop_svg, self.crop_svg,
                    self.crop_points_svg):
            with self.subTest(svg=os.path.basename(svg)):
                self.assertEqual(self.collisions(svg), [])

    def collisions(self, svg):
        with open(svg) as f:
            picture = f.read().split("?>", 1)[1]
        page = self.path(os.path.basename(svg) + ".html")
        with open(page, "w") as f:
            f.write("<!DOCTYPE html><html><body>" + picture + LABEL_CHECK + "</body></html>")
        dom = subprocess.run(self.chromium("--dump-dom", "file://" + page), check=True,
                             capture_output=True, text=True, timeout=120).stdout
        found = re.search(r'data-collisions="([^"]*)"', dom)
        self.assertIsNotNone(found, "the check did not run")
        return json.loads(html.unescape(found.group(1)))

    def test_crop_adjusted_crop_and_output_panel(self):
        root = ET.parse(self.crop_svg).getroot()
        crop = root.find(f".//{SVG}rect[@id='crop']")
        adjusted = root.find(f".//{SVG}rect[@id='adjusted-crop']")
        self.assertEqual(rect_of(crop), (200, 150, 3600, 2700))
        self.assertEqual(rect_of(adjusted), (-400, 150, 4800, 2700))
        notes = " ".join(texts(root.find(f".//{SVG}g[@id='notes']")))
        self.assertIn("the crop is widened to the output's aspect", notes)
        self.assertIn("adjusted crop [-400 150 4800 2700]", notes)
        output = panel(root, "output")
        frame = output.find(f".//{SVG}rect[@id='output-frame']")
        x, y, w, h = rect_of(frame)
        self.assertAlmostEqual(w / h, 1920 / 1080, places=3)
        # The two kept regions are drawn in the output frame, scaled from their output
        # rectangles ([200 20 160 120] and [760 340 320 240]); the dropped ones are counted.
        s = w / 1920
        kept = sorted(rect_of(r) for r in output.iter(f"{SVG}rect") if "kept" in classes(r))
        expected = sorted((x + l * s, y + t * s, rw * s, rh * s)
                          for l, t, rw, rh in ((200, 20, 160, 120), (760, 340, 320, 240)))
        for got, want in zip(kept, expected):
            for a, b in zip(got, want):
                self.assertAlmostEqual(a, b, delta=0.01)
        self.assertEqual(len(kept), 2)
        self.assertIn("2 regions dropped: not in the output", texts(root))
        # Points: one output dot per point, numbered like the input dots.
        root = ET.parse(self.crop_points_svg).getroot()
        self.assertEqual(len(list(panel(root, "output").iter(f"{SVG}circle"))), 4)
        for name in ("input", "output"):
            self.assertEqual(sorted(t for t in texts(panel(root, name)) if t.startswith("#")),
                             ["#1", "#2", "#3", "#4"])

    def test_many_points_are_thinned_to_a_bounded_picture(self):
        count = 40000
        points = "".join(f"{(i * 7919) % 4001} {(i * 104729) % 3001}\n" for i in range(count))
        svg = self.path("many.svg")
        run("points", "--warp", self.warp, "--svg", svg, stdin=points)
        self.assertLess(os.path.getsize(svg), 1_000_000)
        root = ET.parse(svg).getroot()
        starts = [c for c in panel(root, "input").iter(f"{SVG}circle") if "start" in classes(c)]
        self.assertLessEqual(len(starts), MAX_MARKS)
        figures = " ".join(texts(root.find(f".//{SVG}g[@id='figures']")))
        shown = re.search(rf"moves: (\d+) of {count} shown", figures)
        self.assertIsNotNone(shown, figures)
        self.assertEqual(int(shown.group(1)), len(starts))
        self.assertIn(f"at most {MAX_MARKS}", figures)

    def test_thinned_marks_cover_every_area_the_points_reach(self):
        # Positions reaching well beyond the frame on every side, streamed in random order
        # and row by row (the drawn extent then grows as they come); moves of points, and
        # regions around positions with the crop's panel (frame unknown).
        left, top, right, bottom = -900.0, -700.0, 4600.0, 4300.0
        spread = [(left + (right - left) * ((i * 0.6180339887) % 1.0),
                   top + (bottom - top) * ((i * 0.7548776662) % 1.0)) for i in range(30000)]
        rows = [(x, y) for y in range(int(top), int(bottom) + 1, 25)
                for x in range(int(left), int(right) + 1, 25)]
        far = [(1e6, 1e6)] * 3

        def starts(root):
            return [(float(c.get("cx")), float(c.get("cy")))
                    for c in panel(root, "input").iter(f"{SVG}circle") if "start" in classes(c)]

        def regions(root):
            return [(x + w / 2, y + h / 2) for x, y, w, h in
                    (rect_of(r) for r in panel(root, "input").iter(f"{SVG}rect")
                     if {"kept", "dropped"} & set(classes(r)))]

        def points_picture(svg, positions):
            run("points", "--warp", self.warp, "--svg", svg,
                stdin="".join(f"{x} {y}\n" for x, y in positions))

        def regions_picture(svg, positions):
            listed = self.write(os.path.basename(svg) + ".txt", "".join(
                f"{round(x) - 5} {round(y) - 5} 10 10\n" for x, y in positions))
            run("crop", "--crop", "0,0,4000,3000", "--out", "1920x1080", "--regions", listed,
                "--svg", svg)

        cases = (("moves", "the largest", points_picture, starts, spread + far),
                 ("moves", "the largest", points_picture, starts, rows),
                 ("regions", "dropped first", regions_picture, regions, spread[:6000]))
        for n, (kind, rule, picture, marks_of, positions) in enumerate(cases):
            with self.subTest(kind=kind, count=len(positions)):
                svg = self.path(f"beyond-{n}.svg")
                picture(svg, positions)
                root = ET.parse(svg).getroot()
                marks = marks_of(root)
                # Each tenth of the positions' extent each way that holds some holds a mark.
                def tenth(x, y):
                    return (int((x - left) / (right - left) * 10),
                            int((y - top) / (bottom - top) * 10))
                near = [p for p in positions if p not in far]
                empty = {tenth(*p) for p in near} - {tenth(*p) for p in marks}
                self.assertEqual(sorted(empty), [])
                # The note tells the truth: as many marks as drawn, about one per cell of
                # the stated size over the extent the positions fill, and those too far out
                # to draw.
                figures = " ".join(texts(root.find(f".//{SVG}g[@id='figures']")))
                shown = re.search(rf"{kind}: (\d+) of {len(positions)} shown, {rule}\s+"
                                  r"one per (\d+) x (\d+) px cell", figures)
                self.assertIsNotNone(shown, figures)
                kept, cw, ch = (int(g) for g in shown.groups())
                self.assertEqual(kept, len(marks))
                self.assertLessEqual(kept, MAX_MARKS)
                cells = (right - left) * (bottom - top) / (cw * ch)
                edges = 2 * ((right - left) / cw + (bottom - top) / ch)
                self.assertGreater(kept, 0.8 * cells, figures)
                self.assertLess(kept, 1.2 * cells + edges, figures)
                if len(near) < len(positions):
                    self.assertIn(f"{len(positions) - len(near)} too far out to draw", figures)

    @unittest.skipUnless(shutil.which("chromium"), "chromium not installed")
    def test_pictures_render_scaled_to_the_window_with_both_panels(self):
        for svg, frames in ((self.demo_svg, ("input-frame", "output-frame")),
                            (self.crop_svg, ("output-frame",)),
                            (self.points_svg, ("input-frame",)),
                            (self.points_crop_svg, ("output-frame",))):
            root = ET.parse(svg).getroot()
            self.assertEqual((root.get("width"), root.get("height")), ("100%", "100%"))
            vx, vy, vw, vh = (float(v) for v in root.get("viewBox").split())
            for window in ((1000, 700), (600, 600)):
                with self.subTest(svg=os.path.basename(svg), window=window):
                    w, h, rows = self.render(svg, window)
                    self.assertEqual((w, h), window)
                    colours = {pixel for row in rows[::7] for pixel in row[::7]}
                    self.assertGreater(len(colours), 8, "the picture is blank")
                    # The viewBox is fitted to the window, centred.
                    scale = min(w / vw, h / vh)
                    ox, oy = (w - vw * scale) / 2, (h - vh * scale) / 2
                    for frame in frames:
                        x, y, fw, fh = rect_of(root.find(f".//{SVG}rect[@id='{frame}']"))
                        left = round(ox + (x - vx) * scale)
                        right = round(ox + (x + fw - vx) * scale)
                        top = round(oy + (y - vy) * scale)
                        # The frame's dark top edge (anti-aliased at this size: darker than
                        # the lattice and the backgrounds) runs across the row where it
                        # belongs.
                        dark = [yy for yy in range(max(top - 2, 0), min(top + 3, h))
                                if sum(1 for xx in range(left + 3, right - 3)
                                       if sum(rows[yy][xx]) < 500) > 0.8 * (right - left)]
                        self.assertTrue(dark, f"no {frame} outline at row {top}")

    def chromium(self, *args):
        command = ["chromium", "--headless", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   f"--user-data-dir={self.path('profile')}", *args]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        return command

    def render(self, svg, window):
        png = svg + f".{window[0]}x{window[1]}.png"
        subprocess.run(self.chromium(f"--screenshot={png}",
                                     f"--window-size={window[0]},{window[1]}", "file://" + svg),
                       check=True, capture_output=True, timeout=120)
        return read_png(png)


if __name__ == "__main__":
    unittest.main()
