"""docs/warp-format.md stays true: its examples run as written and print what it shows, its
identity warp maps points onto themselves within the rounding it states, and its record
table is the layout of OXAWarpsCropTransform."""

import math
import os
import re
import shlex
import subprocess
import sys
import tempfile
import unittest

TOOL = os.environ["ZANIQ_TOOL"]
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
DOC = os.path.join(ROOT, "docs", "warp-format.md")
HEADER = os.path.join(ROOT, "zaniqutils", "include", "ZanIQUtils.h")

# The page promises: on a 4000 x 3000 frame every coordinate returns within 0.001 pixel,
# inside the frame and a tenth of it beyond.
IDENTITY_TOLERANCE = 0.001

NUMBER = re.compile(r"^[-+]?(\d+\.?\d*|\.\d+)([eE][-+]?\d+)?$|^nan$")


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def doc_blocks():
    """(marker, body) for every fenced block that an HTML comment marks: 'file: NAME', 'run'
    or 'output'."""
    text = read(DOC)
    pattern = re.compile(r"<!-- (file: [^ ]+|run|output) -->\n```[a-z]*\n(.*?)```", re.S)
    return [(m.group(1), m.group(2)) for m in pattern.finditer(text)]


def command(line, directory):
    """Runs one shell line of the page ('prog args [> file]') with the built tool and this
    interpreter; returns its standard output."""
    words = shlex.split(line)
    target = None
    if len(words) >= 2 and words[-2] == ">":
        target, words = words[-1], words[:-2]
    program = {"zaniq": TOOL, "python3": sys.executable}[words[0]]
    result = subprocess.run([program, *words[1:]], cwd=directory, capture_output=True,
                            text=True)
    if result.returncode != 0:
        raise AssertionError(f"'{line}' exited {result.returncode}: {result.stderr}")
    if target is not None:
        with open(os.path.join(directory, target), "w", encoding="utf-8") as f:
            f.write(result.stdout)
    return result.stdout


def numeric_rows(text):
    """The numbers of each line that holds any, as floats (column layout and headings are
    not part of the promise)."""
    rows = []
    for line in text.splitlines():
        numbers = [float(w) for w in line.split() if NUMBER.match(w)]
        if numbers:
            rows.append(numbers)
    return rows


def moves(text):
    """(x, y, out x, out y) of every mapped point in the tool's output."""
    rows = numeric_rows(text)
    for row in rows:
        assert len(row) == 4, f"expected x y -> out x out y, got {row}"
    return rows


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
                    with self.subTest(command=line):
                        self.assertEqual(numeric_rows(printed), numeric_rows(body))

    def test_identity_warp_maps_points_onto_themselves(self):
        # A lattice over the frame and a tenth beyond, off the grid's nodes and on them.
        points = [(x * 125.0 + dx, y * 125.0 + dy)
                  for x in range(-3, 36) for y in range(-3, 28)
                  for dx, dy in ((0.0, 0.0), (37.3, 81.9))]
        with tempfile.TemporaryDirectory() as directory:
            for name, body in doc_blocks():
                if name == "file: identity.py":
                    with open(os.path.join(directory, "identity.py"), "w") as f:
                        f.write(body)
            with open(os.path.join(directory, "lattice.txt"), "w") as f:
                f.writelines(f"{x} {y}\n" for x, y in points)
            for geometry in ("1", "2"):
                with self.subTest(geometry=geometry):
                    command(f"python3 identity.py {geometry} > identity.json", directory)
                    out = moves(command("zaniq points --warp identity.json --in lattice.txt",
                                        directory))
                    self.assertEqual(len(out), len(points))
                    worst = max(max(abs(ox - x), abs(oy - y)) for x, y, ox, oy in out)
                    self.assertFalse(math.isnan(worst))
                    self.assertLess(worst, IDENTITY_TOLERANCE)


SIZES = {"uint32_t": 4, "uint8_t": 1, "float": 4, "ZANPointF": 8, "ZANDimension": 8}
ALIGNMENTS = {"uint32_t": 4, "uint8_t": 1, "float": 4, "ZANPointF": 4, "ZANDimension": 4}


def header_layout():
    """[(field, offset, size)] of OXAWarpsCropTransform as declared, and the offsets its
    static_asserts pin."""
    text = read(HEADER)
    body = re.search(r"struct OXAWarpsCropTransform \{(.*?)\};", text, re.S).group(1)
    layout, offset = [], 0
    for kind, name, dims in re.findall(r"^\s*(\w+) (\w+)((?:\[\d+\])*);", body, re.M):
        count = math.prod(int(d) for d in re.findall(r"\d+", dims)) if dims else 1
        offset = -(-offset // ALIGNMENTS[kind]) * ALIGNMENTS[kind]
        layout.append((name, offset, SIZES[kind] * count))
        offset += SIZES[kind] * count
    pinned = {name: int(value) for name, value in
              re.findall(r"offsetof\(OXAWarpsCropTransform, (\w+)\) == (\d+)", text)}
    size = int(re.search(r"sizeof\(OXAWarpsCropTransform\) == (\d+)", text).group(1))
    return layout, offset, pinned, size


def doc_layout():
    """[(field, offset, size)] of the page's record table."""
    text = read(DOC)
    return [(name, int(offset), int(size)) for offset, size, name in
            re.findall(r"^\| (\d+) \| (\d+) \| `(\w+)` \|", text, re.M)]


class RecordTable(unittest.TestCase):
    def test_table_is_the_declared_layout(self):
        layout, end, pinned, size = header_layout()
        # The reading of the header agrees with what the compiler checks.
        for name, offset, _ in layout:
            if name in pinned:
                self.assertEqual(offset, pinned[name], name)
        self.assertEqual(end, size)
        self.assertEqual(doc_layout(), layout)


if __name__ == "__main__":
    unittest.main()
