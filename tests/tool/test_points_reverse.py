"""zaniq points --reverse: output positions mapped back to the sensor, in every form the
forward direction has, and tables that feed one direction into the other."""

import json
import math
import os
import shutil
import tempfile
import unittest

from test_tool import identity_warp, lens_warp, run


def shifted_warp(dx, dy):
    """A single tile moving every point by (dx, dy) on the 8192 x 6144 frame, where the
    scalings are exact: both directions are exact too."""
    warp = identity_warp(8192, 6144)
    warp["perspective"]["matrices"] = [[1, 0, -dx, 0, 1, -dy, 0, 0, 1]]
    return warp


def rows(csv_text):
    lines = csv_text.splitlines()
    return lines[0], [line.split(",") for line in lines[1:]]


class Reverse(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()

    def tearDown(self):
        shutil.rmtree(self.tmp)

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_each_format_names_the_domains(self):
        warp = self.write("shift.json", json.dumps(shifted_warp(16, -8)))
        points = "100 200\nnan 5\n"
        csv = run("points", "--warp", warp, "--reverse", "--format", "csv", stdin=points).stdout
        self.assertEqual(csv, "out_x,out_y,x,y\n100,200,84,208\nnan,5,nan,nan\n")
        data = json.loads(run("points", "--warp", warp, "--reverse", "--format", "json",
                              stdin=points).stdout)
        self.assertEqual(data, {"points": [{"out": [100, 200], "in": [84, 208]},
                                           {"out": [None, 5], "in": [None, None]}]})
        text = run("points", "--warp", warp, "--reverse", stdin=points).stdout.splitlines()
        self.assertEqual(text[0].split(), ["out", "x", "out", "y", "x", "y"])
        self.assertEqual(text[1].split(), ["100", "200", "->", "84", "208"])
        # The forward direction is the exact inverse here.
        forward = run("points", "--warp", warp, "--format", "csv", stdin="84 208\n").stdout
        self.assertEqual(forward, "x,y,out_x,out_y\n84,208,100,200\n")

    def test_tables_chain_both_ways(self):
        warp = self.write("lens.json", json.dumps(lens_warp()))
        start = "".join(f"{x} {y}\n" for x in (10, 1500, 3990) for y in (20, 1400, 2980))
        forward = run("points", "--warp", warp, "--format", "csv", stdin=start).stdout
        # --reverse takes the output columns of a forward table ...
        header, back = rows(run("points", "--warp", warp, "--reverse", "--format", "csv",
                                stdin=forward).stdout)
        self.assertEqual(header, "out_x,out_y,x,y")
        _, sent = rows(forward)
        self.assertEqual([r[:2] for r in back], [r[2:] for r in sent])
        for returned, row in zip(back, sent):
            self.assertLess(math.dist(map(float, returned[2:]), map(float, row[:2])), 0.3)
        # ... and the forward direction the sensor columns of a reverse table.
        reverse = run("points", "--warp", warp, "--reverse", "--format", "csv",
                      stdin=start).stdout
        _, again = rows(run("points", "--warp", warp, "--format", "csv", stdin=reverse).stdout)
        self.assertEqual([r[:2] for r in again], [r[2:] for r in rows(reverse)[1]])
        # The crop takes a reverse table's output columns: the points given, not found.
        crop = ["crop", "--crop", "0,0,4000,3000", "--out", "400x300", "--points", "-",
                "--format", "csv"]
        self.assertEqual(run(*crop, stdin=reverse).stdout.splitlines()[1:],
                         run(*crop, stdin=start).stdout.splitlines()[1:])
        # After a crop the warp's answers are the warped columns, not the crop's.
        cropped = run("points", "--warp", warp, "--crop", "0,0,4000,3000", "--out", "400x300",
                      "--format", "csv", stdin=start).stdout
        self.assertEqual(run("points", "--warp", warp, "--reverse", "--format", "csv",
                             stdin=cropped).stdout,
                         run("points", "--warp", warp, "--reverse", "--format", "csv",
                             stdin=forward).stdout)

    def test_the_picture_draws_the_moves_from_the_sensor(self):
        warp = self.write("shift.json", json.dumps(shifted_warp(64, 32)))
        output = "1000 1000\n5000 3000\nnan 1\n"
        sensor = "936 968\n4936 2968\nnan 1\n"
        pictures = {}
        for name, args, stdin in (("reverse", ["--reverse"], output), ("forward", [], sensor)):
            path = os.path.join(self.tmp, name + ".svg")
            result = run("points", "--warp", warp, *args, "--svg", path, stdin=stdin)
            self.assertEqual(result.stderr, f"picture written to {path}\n")
            with open(path) as f:
                pictures[name] = f.read()
        # The same moves, sensor to output, whichever way they were asked: the panels,
        # legend and figures are the same; only the title (and the width it takes) differs.
        self.assertIn("where output points come from on the sensor", pictures["reverse"])
        panels = {name: text[text.index('<g id="input-panel">'):]
                  for name, text in pictures.items()}
        self.assertIn('class="move"', panels["forward"])
        self.assertEqual(panels["reverse"], panels["forward"])

    def test_streams_in_chunks(self):
        warp = self.write("shift.json", json.dumps(shifted_warp(1, 2)))
        count = 150000  # more than two chunks
        points = "".join(f"{i % 4000} {i % 3000}\n" for i in range(count))
        lines = run("points", "--warp", warp, "--reverse", "--format", "csv",
                    stdin=points).stdout.splitlines()
        self.assertEqual(len(lines), count + 1)
        last = count - 1
        self.assertEqual(lines[-1], f"{last % 4000},{last % 3000},{last % 4000 - 1},"
                                    f"{last % 3000 - 2}")


if __name__ == "__main__":
    unittest.main()
