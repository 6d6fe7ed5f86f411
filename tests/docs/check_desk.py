"""docs/desk.md stays true: its commands run as written and print what it shows, its tables
of the output-camera rules and of the answers beyond the lattice are what the tool gives,
and its pictures are what their programs draw from today's records.

The tool is ZANIQ_TOOL, the output-camera pictures' program ZANIQ_OUTPUT_CAMERA_PICTURES;
the page's Python runs with ZANIQ_PYTHON (the interpreter the module was built for,
PYTHONPATH set) and is skipped when the module was not built; the YAML calibration file
is read only when ZANIQ_YAML is 1."""

import filecmp
import json
import math
import os
import re
import shlex
import subprocess
import tempfile
import unittest

TOOL = os.environ["ZANIQ_TOOL"]
PYTHON = os.environ.get("ZANIQ_PYTHON", "")
YAML = os.environ.get("ZANIQ_YAML", "0") == "1"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOC = os.path.join(ROOT, "docs", "desk.md")
README = os.path.join(ROOT, "README.md")
OUTPUT_CAMERA_PICTURES = os.environ["ZANIQ_OUTPUT_CAMERA_PICTURES"]


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def doc_blocks():
    """(marker, body) for every fenced block that an HTML comment marks: 'file: NAME', 'run'
    or 'output'."""
    pattern = re.compile(r"<!-- (file: [^ ]+|run|output) -->\n```[a-z]*\n(.*?)```", re.S)
    return [(m.group(1), m.group(2)) for m in pattern.finditer(read(DOC))]


def doc_table(heading):
    """The rows of the first table from the text `heading` on (a line before the table, or
    its header), as lists of cell texts; the header and the rule left out."""
    text = read(DOC)
    rows = []
    for line in text[text.index(heading):].splitlines():
        if line.startswith("|"):
            rows.append([cell.strip() for cell in line.strip("|").split("|")])
        elif rows:
            break
    return rows[2:]


def run(words, directory):
    """Runs the tool or the page's Python; returns its standard output."""
    program = {"zaniq": TOOL, "python3": PYTHON}[words[0]]
    result = subprocess.run([program, *words[1:]], cwd=directory, capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise AssertionError(f"'{shlex.join(words)}' exited {result.returncode}: "
                             f"{result.stderr}")
    return result.stdout


def runnable(words):
    """Whether this build can run the page's line: Python needs the module, the OpenCV
    YAML file the YAML reader."""
    if words[0] == "python3" and not PYTHON:
        return False
    return YAML or not any(w.endswith(".yml") for w in words)


def readme_lines():
    """The shell lines of the README's desk block, continuations joined."""
    block = re.search(r"<!-- desk commands -->\n```sh\n(.*?)```", read(README), re.S).group(1)
    return block.replace("\\\n", " ").splitlines()


def command(line, directory):
    """Runs one shell line of the page ('prog args [> file]', '#' starts a comment); its
    standard output, or None when this build cannot run it."""
    words = shlex.split(line, comments=True)
    target = None
    if len(words) >= 2 and words[-2] == ">":
        target, words = words[-1], words[:-2]
    if not runnable(words):
        return None
    printed = run(words, directory)
    if target is not None:
        with open(os.path.join(directory, target), "w", encoding="utf-8") as f:
            f.write(printed)
    return printed


def lines(text):
    return [line.rstrip() for line in text.strip("\n").splitlines()]


class Examples(unittest.TestCase):
    def test_every_example_prints_what_the_page_shows(self):
        blocks = doc_blocks()
        self.assertTrue(any(marker == "output" for marker, _ in blocks), "no examples found")
        with tempfile.TemporaryDirectory() as directory:
            last = None
            for marker, body in blocks:
                if marker.startswith("file: "):
                    with open(os.path.join(directory, marker[6:]), "w", encoding="utf-8") as f:
                        f.write(body)
                elif marker == "run":
                    for line in body.splitlines():
                        last = (line, command(line, directory))
                else:
                    self.assertIsNotNone(last, "an output block before any run block")
                    line, printed = last
                    if printed is not None:
                        with self.subTest(command=line):
                            self.assertEqual(lines(printed), lines(body))
            # The page says the three forms of one calibration give the same record.
            lens = os.path.join(directory, "lens.bin")
            for other in ["from-json.bin"] + (["from-yaml.bin"] if YAML else []):
                with self.subTest(record=other):
                    self.assertTrue(filecmp.cmp(lens, os.path.join(directory, other),
                                                shallow=False))
            # The README's commands run as written, on the page's files.
            for line in readme_lines():
                with self.subTest(readme=line):
                    command(line, directory)
            # The inspector's picture on the page is what the page's command draws.
            self.assertTrue(filecmp.cmp(os.path.join(directory, "inspect.svg"),
                                        os.path.join(ROOT, "docs", "desk-inspect.svg"),
                                        shallow=False),
                            "docs/desk-inspect.svg is stale: zaniq inspect --record lens.bin "
                            "--svg docs/desk-inspect.svg, lens.bin as the page makes it")

# The calibration of the output-camera pictures.
PICTURED = ["--model", "pinhole", "--camera", "2900,2900,2000,1500",
            "--coefficients=-0.25,0.08,0,0,-0.01", "--frame", "4000x3000"]


def build(directory, name, *options):
    """Writes a record with make-warp; its path and the summary."""
    path = os.path.join(directory, name)
    summary = run(["zaniq", "make-warp", *options, "--write-record", path], directory)
    return path, summary


def figures(directory, record):
    return json.loads(run(["zaniq", "inspect", "--record", record, "--format", "json"],
                          directory))


class OutputCameraTable(unittest.TestCase):
    def test_table_gives_each_rules_focal_length_and_unseen_share(self):
        rows = doc_table("| Rule | fx = fy")
        self.assertEqual([row[0] for row in rows], ["`keep`", "`inside`", "`whole`"])
        with tempfile.TemporaryDirectory() as directory:
            for rule, fx, unseen in rows:
                rule = rule.strip("`")
                with self.subTest(rule=rule):
                    record, summary = build(directory, f"{rule}.bin", *PICTURED,
                                            "--output-camera", rule)
                    focal = re.search(r"fx (\S+), fy (\S+),", summary)
                    self.assertEqual((focal.group(1), focal.group(2)), (fx, fx))
                    share = figures(directory, record)["outside_output_share"]
                    self.assertEqual(f"{share:.3g}" if share else "0", unseen)


# The strong barrel of "Beyond the lattice".
STRONG = dict(fx=2300.0, fy=2300.0, cx=2003.0, cy=1496.0, k1=-0.32, k2=0.12, k3=-0.02)


def radial(r):
    """The strong barrel's distorted radius of the undistorted radius r (normalised)."""
    r2 = r * r
    return r * (1 + STRONG["k1"] * r2 + STRONG["k2"] * r2 * r2 + STRONG["k3"] * r2 * r2 * r2)


def growing_end():
    """The radius where the strong barrel's distorted radius stops growing: the first zero
    of its derivative, by bisection."""
    def slope(r):
        r2 = r * r
        return 1 + 3 * STRONG["k1"] * r2 + 5 * STRONG["k2"] * r2 * r2 + 7 * STRONG["k3"] * r2 ** 3
    low, high = 0.0, 0.01
    while slope(high) > 0:
        low, high = high, high + 0.01
    for _ in range(80):
        middle = (low + high) / 2
        low, high = (middle, high) if slope(middle) > 0 else (low, middle)
    return low


def undistort(u, v, end):
    """The model's own to-output of sensor pixel (u, v), output camera = sensor camera
    (keep); None beyond the model's growing range."""
    x, y = (u - STRONG["cx"]) / STRONG["fx"], (v - STRONG["cy"]) / STRONG["fy"]
    rd = math.hypot(x, y)
    if rd == 0:
        return u, v
    if rd > radial(end):
        return None
    low, high = 0.0, end
    for _ in range(60):
        middle = (low + high) / 2
        low, high = (middle, high) if radial(middle) < rd else (low, middle)
    s = (low + high) / 2 / rd
    return STRONG["cx"] + STRONG["fx"] * x * s, STRONG["cy"] + STRONG["fy"] * y * s


class BeyondTheLattice(unittest.TestCase):
    def test_table_is_the_measured_error_of_to_output_by_distance_beyond_the_frame(self):
        rows = doc_table("| Model's answer")
        step = 62.5  # the 67 x 51 lattice's step on a 4000 x 3000 frame
        with tempfile.TemporaryDirectory() as directory:
            record, _ = build(directory, "strong.bin", "--model", "pinhole", "--camera",
                              "2300,2300,2003,1496", "--coefficients=-0.32,0.12,0,0,-0.02")
            sensor = [(25.0 * i, 25.0 * j) for j in range(121) for i in range(161)]
            with open(os.path.join(directory, "sensor.txt"), "w") as f:
                f.writelines(f"{x} {y}\n" for x, y in sensor)
            printed = run(["zaniq", "points", "--record", record, "--in", "sensor.txt",
                           "--format", "csv"], directory)
            answers = [tuple(float(v) for v in line.split(",")[2:])
                       for line in printed.splitlines()[1:]]
        self.assertEqual(len(answers), len(sensor))
        end = growing_end()
        bands = {}  # band -> errors
        for (u, v), (ox, oy) in zip(sensor, answers):
            want = undistort(u, v, end)
            if want is None:
                bands.setdefault("none", []).append(0.0)
                continue
            beyond = max(-want[0], want[0] - 4000, -want[1], want[1] - 3000, 0.0) / step
            band = next(b for b, limit in ((0, 0), (1, 1), (2, 2), (4, 4), (8, 8))
                        if beyond <= limit) if beyond <= 8 else 99
            bands.setdefault(band, []).append(math.hypot(ox - want[0], oy - want[1]))
        names = {0: "inside the output frame", 1: "within one lattice step (the outer ring)",
                 2: "1 to 2 steps beyond", 4: "2 to 4 steps beyond", 8: "4 to 8 steps beyond",
                 99: "more than 8 steps beyond", "none": "none (beyond the model's range)"}
        self.assertEqual([row[0] for row in rows], [names[b] for b in names])
        for row in rows:
            band = next(b for b, name in names.items() if name == row[0])
            errors = bands[band]
            with self.subTest(band=row[0]):
                self.assertEqual(row[1], str(len(errors)))
                if band != "none":
                    self.assertEqual(row[2], f"{max(errors):.2f}")
                    self.assertEqual(row[3], f"{sum(errors) / len(errors):.2f}")


class Pictures(unittest.TestCase):
    def test_output_camera_pictures_are_what_the_builder_draws_now(self):
        with tempfile.TemporaryDirectory() as directory:
            subprocess.run([OUTPUT_CAMERA_PICTURES, directory], check=True, capture_output=True)
            names = sorted(os.listdir(directory))
            self.assertEqual(names, ["output-camera-inside.svg", "output-camera-keep.svg",
                                     "output-camera-whole.svg"])
            for name in names:
                with self.subTest(picture=name):
                    self.assertIn(f"({name})", read(DOC))
                    self.assertTrue(
                        filecmp.cmp(os.path.join(directory, name),
                                    os.path.join(ROOT, "docs", name), shallow=False),
                        f"docs/{name} is stale: write_output_camera_pictures docs")


if __name__ == "__main__":
    unittest.main()
