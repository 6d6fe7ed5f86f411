"""zaniq inspect: the figures of a warp as text and json, and its heat maps."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET

from test_tool import identity_warp, run


class Inspect(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def figures(self, *warp):
        return json.loads(run("inspect", *warp, "--format", "json").stdout)

    def test_default_warp_figures_and_picture(self):
        svg = os.path.join(self.tmp, "inspect.svg")
        result = run("inspect", "--warp", "default", "--svg", svg)
        self.assertEqual(result.stderr, f"picture written to {svg}\n")
        figures = self.figures("--warp", "default")
        # The text lists the same figures, under the same names, in the same order.
        names = list(figures)
        at = [result.stdout.find(name) for name in names]
        self.assertNotIn(-1, at, result.stdout)
        self.assertEqual(at, sorted(at))
        # Plausible for a lens with a stabilisation tiling: it moves points by tens of
        # pixels, and the two directions undo each other to well under a pixel.
        self.assertGreater(figures["largest_move_px"], figures["mean_move_px"])
        self.assertGreater(figures["mean_move_px"], 1)
        self.assertLess(figures["round_trip_max_px"], 1)
        self.assertLessEqual(figures["round_trip_mean_px"], figures["round_trip_p99_px"])
        self.assertLessEqual(figures["round_trip_p99_px"], figures["round_trip_max_px"])
        for name, value in figures.items():
            if name.startswith("share_") or name.endswith("_share"):
                self.assertTrue(0 <= value <= 1, (name, value))
        root = ET.parse(svg).getroot()
        self.assertEqual(root.tag, "{http://www.w3.org/2000/svg}svg")
        self.assertIn("beyond the lattice", ET.tostring(root, encoding="unicode"))

    def test_an_identity_warp_moves_nothing(self):
        path = os.path.join(self.tmp, "identity.json")
        with open(path, "w") as f:
            json.dump(identity_warp(8192, 6144), f)
        figures = self.figures("--warp", path)
        # Only the inverse's stop rule is left.
        self.assertLess(figures["largest_move_px"], 0.01)
        self.assertLess(figures["round_trip_max_px"], 0.01)
        self.assertEqual((figures["frame_width_px"], figures["grid_enabled"]), (8192, 0))
        # Written as a record, the same warp gives the same figures.
        record = os.path.join(self.tmp, "identity.bin")
        run("points", "--warp", path, "--write-record", record)
        self.assertEqual(self.figures("--record", record), figures)


if __name__ == "__main__":
    unittest.main()
