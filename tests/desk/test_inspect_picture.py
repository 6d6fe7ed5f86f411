"""The inspector's pictures: two heat maps with their colour scales, the lattice zone, the
folded cells, a small file; rendered in headless Chromium (when installed) without texts
overlapping."""

import html
import json
import os
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

WRITER = os.environ["ZANIQ_INSPECT_PICTURES"]
SVG = "{http://www.w3.org/2000/svg}"
# Every drawn text's box against every other's, measured by the browser.
TEXT_CHECK = """<script>
const boxes = [...document.querySelectorAll("text")].map(t => [t.textContent, t.getBBox()]);
const found = [];
boxes.forEach(([text, b], i) => {
  for (const [other, o] of boxes.slice(i + 1)) {
    if (b.x < o.x + o.width && o.x < b.x + b.width && b.y < o.y + o.height &&
        o.y < b.y + b.height) {
      found.push(`'${text}' overlaps '${other}'`);
    }
  }
});
const svg = document.querySelector("svg").getBBox();
const view = document.querySelector("svg").viewBox.baseVal;
boxes.forEach(([text, b]) => {
  if (b.x < view.x || b.x + b.width > view.x + view.width) found.push(`'${text}' leaves the picture`);
});
document.body.setAttribute("data-collisions", JSON.stringify(found));
</script>"""


class InspectPicture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="zaniq-inspect-")
        subprocess.run([WRITER, cls.dir], check=True)
        cls.names = ("default", "barrel", "calibration", "fold")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def svg(self, name):
        return os.path.join(self.dir, name + ".svg")

    def root(self, name):
        return ET.parse(self.svg(name)).getroot()

    def test_both_panels_with_their_scales(self):
        for name in self.names:
            with self.subTest(picture=name):
                root = self.root(name)
                self.assertLess(os.path.getsize(self.svg(name)), 400_000)
                texts = [t.text or "" for t in root.iter(f"{SVG}text")]
                self.assertIn("What the warp does over the sensor frame", texts[0])
                for panel in ("move", "round-trip"):
                    g = root.find(f".//{SVG}g[@id='{panel}-panel']")
                    self.assertIsNotNone(g, panel)
                    cells = [p for p in g.iter(f"{SVG}path") if p.get("fill", "").startswith("#")]
                    self.assertGreater(len(cells), 3, f"{panel}: no heat map")
                    scale = root.find(f".//{SVG}g[@id='{panel}-scale']")
                    self.assertIsNotNone(scale, panel)
                    colours = {r.get("fill") for r in scale.iter(f"{SVG}rect")}
                    self.assertGreaterEqual(len(colours), 32)
                    values = [t.text for t in scale.iter(f"{SVG}text")
                              if re.fullmatch(r"[0-9.]+ px", t.text)]
                    self.assertEqual(len(values), 5, values)
                    self.assertEqual(values[0], "0 px")
                    caption = [t.text for t in scale.iter(f"{SVG}text")][-1]
                    self.assertIn(", px", caption)
                self.assertTrue(any(t.startswith("beyond the lattice: extrapolated") for t in texts))

    def test_lattice_zone_is_outlined_and_the_band_hatched(self):
        # The barrel lens leaves a wide band beyond the lattice; the default warp a thin one.
        for name in ("default", "barrel", "calibration"):
            with self.subTest(picture=name):
                root = self.root(name)
                for panel in ("move", "round-trip"):
                    g = root.find(f".//{SVG}g[@id='{panel}-panel']")
                    self.assertEqual(len(g.findall(f".//{SVG}polygon")), 2)
                    band = [p for p in g.iter(f"{SVG}path") if p.get("fill") == "url(#beyond)"]
                    self.assertEqual(len(band), 1)

    def test_folded_cells_are_marked(self):
        root = self.root("fold")
        legend = [t.text for t in root.iter(f"{SVG}text") if t.text.startswith("folded grid cell")]
        folded = int(re.match(r"folded grid cell: (\d+) folded", legend[0]).group(1))
        self.assertGreater(folded, 0)
        for panel in ("move", "round-trip"):
            g = root.find(f".//{SVG}g[@id='{panel}-panel']")
            self.assertEqual(len([p for p in g.iter(f"{SVG}path") if p.get("class") == "fold"]),
                             folded)
        root = self.root("default")
        self.assertEqual([p for p in root.iter(f"{SVG}path") if p.get("class") == "fold"], [])

    @unittest.skipUnless(shutil.which("chromium"), "chromium not installed")
    def test_texts_do_not_overlap_in_the_browser(self):
        for name in self.names:
            with self.subTest(picture=name):
                with open(self.svg(name)) as f:
                    picture = f.read().split("?>", 1)[1]
                page = os.path.join(self.dir, name + ".html")
                with open(page, "w") as f:
                    f.write("<!DOCTYPE html><html><body style='margin:0'>"
                            "<div style='width:1400px;height:900px'>" + picture + "</div>" +
                            TEXT_CHECK + "</body></html>")
                dom = subprocess.run(self.chromium("--dump-dom", "file://" + page), check=True,
                                     capture_output=True, text=True, timeout=120).stdout
                found = re.search(r'data-collisions="([^"]*)"', dom)
                self.assertIsNotNone(found, "the check did not run")
                self.assertEqual(json.loads(html.unescape(found.group(1))), [])

    def chromium(self, *args):
        command = ["chromium", "--headless", "--disable-gpu", "--disable-quic",
                   "--no-first-run", "--disable-background-networking",
                   "--disable-component-update", "--disable-sync", "--hide-scrollbars",
                   f"--user-data-dir={os.path.join(self.dir, 'profile')}", *args]
        if hasattr(os, "geteuid") and os.geteuid() == 0:
            command.insert(1, "--no-sandbox")
        return command


if __name__ == "__main__":
    unittest.main()
