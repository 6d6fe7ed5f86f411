"""What a Python user meets: errors that name the argument, the sources from_json reads,
the version, the docstrings."""

import inspect
import json
import os
import pathlib
import re
import subprocess
import sys
import tempfile
import unittest
import warnings

import numpy as np

import zaniq

HEADER = pathlib.Path(__file__).resolve().parents[2] / "zaniqutils/include/ZanIQUtils.h"
CROP = (0, 0, 4000, 3000)
OUT = (1920, 1080)


def nested(depth):
    root = node = {}
    for _ in range(depth):
        node["a"] = {}
        node = node["a"]
    return root


class Errors(unittest.TestCase):
    def test_every_refusal_is_a_zaniq_error_naming_the_argument(self):
        warp = zaniq.Warp.default()
        with tempfile.TemporaryDirectory() as tmp:
            latin1 = os.path.join(tmp, "latin1.json")
            with open(latin1, "wb") as f:
                f.write(b'{"pointDomain": [4000, 3000], "grid": {"enable": 0}, '
                        b'"perspective": {"enable": 0}, "note": "caf\xe9"}')
            cases = [
                ("wrong columns", lambda: warp.map_points(np.zeros((3, 3))), "points: "),
                ("three dimensions", lambda: warp.map_points(np.zeros((2, 2, 2))), "points: "),
                ("ragged", lambda: warp.map_points([[1, 2], [3]]), "points: "),
                ("text points", lambda: warp.map_points([["a", "b"]]), "points: "),
                ("None in points", lambda: warp.map_points([[1.0, None]]),
                 "points[0, 1]: None is not a number"),
                ("int beyond 64 bits",
                 lambda: zaniq.crop_points([[2**70, 0]], CROP, OUT), "points[0]: "),
                ("boolean points", lambda: warp.map_points(np.ones((2, 2), bool)), "points: "),
                ("beyond float", lambda: warp.map_points([[0.0, 1e39]]), "points[0, 1]: "),
                ("infinite point", lambda: warp.map_points([[np.inf, 0.0]]), "points[0, 0]: "),
                ("NaN crop point",
                 lambda: zaniq.crop_points([[1, 1], [np.nan, 1]], CROP, OUT), "points[1]: "),
                ("NaN crop", lambda: zaniq.crop_points([[1, 1]], (0, 0, np.nan, 9), OUT),
                 "crop: "),
                ("text crop", lambda: zaniq.crop_points([[1, 1]], "0,0,9,9", OUT), "crop: "),
                ("text in crop", lambda: zaniq.crop_points([[1, 1]], (0, 0, "a", 9), OUT),
                 "crop: 'a' is not a number"),
                ("boolean in crop", lambda: zaniq.crop_points([[1, 1]], (True, 0, 9, 9), OUT),
                 "crop: "),
                ("fractional crop", lambda: zaniq.crop_points([[1, 1]], (0, 0, 9.5, 9), OUT),
                 "crop: "),
                ("crop beyond int32", lambda: zaniq.crop_points([[1, 1]], (0, 0, 2**31, 9), OUT),
                 "crop: "),
                ("short crop", lambda: zaniq.crop_points([[1, 1]], (0, 0, 9), OUT), "crop: "),
                ("size beyond int32", lambda: zaniq.crop_points([[1, 1]], CROP, (2**32, 1)),
                 "out_size: "),
                ("negative size", lambda: zaniq.crop_points([[1, 1]], CROP, (-1, 1)),
                 "out_size: "),
                ("fractional size", lambda: zaniq.crop_points([[1, 1]], CROP, (1.5, 1)),
                 "out_size: "),
                ("fractional region", lambda: zaniq.crop_regions([[0, 0, 0.5, 1]], CROP, OUT),
                 "regions[0]: "),
                ("NaN ratio", lambda: zaniq.set_min_region_ratio(float("nan")), "ratio: "),
                ("infinite ratio", lambda: zaniq.set_min_region_ratio(float("inf")), "ratio: "),
                ("text ratio", lambda: zaniq.set_min_region_ratio("0.5"), "ratio: "),
                ("int as a record", lambda: zaniq.Warp.from_record(zaniq.RECORD_BYTES),
                 "data: "),
                ("short record", lambda: zaniq.Warp.from_record(b"\0" * 100), "data: "),
                ("int as a source", lambda: zaniq.Warp.from_json(5), "source: "),
                ("dict nested too deep", lambda: zaniq.Warp.from_json(nested(5000)),
                 "source: "),
                ("NaN in a dict", lambda: zaniq.Warp.from_json(
                    {"pointDomain": [np.nan, 1], "grid": {"enable": 0},
                     "perspective": {"enable": 0}}), "source: field 'pointDomain[0]': "),
                ("int beyond double in points", lambda: warp.map_points([[1, 2], [0, -10**400]]),
                 "points[1, 1]: -1000"),
                ("malformed text", lambda: zaniq.Warp.from_json("{ nope"), "source: "),
                ("non-UTF-8 file", lambda: zaniq.Warp.from_json(latin1), latin1 + ": "),
                ("missing file", lambda: zaniq.Warp.from_json(os.path.join(tmp, "none.json")),
                 os.path.join(tmp, "none.json: ")),
                ("a directory", lambda: zaniq.Warp.from_json(tmp), tmp + ": is a directory"),
                ("Warp from a raw handle", lambda: zaniq.Warp(zaniq._zaniq.Warp.default()),
                 "Warp() "),
            ]
            for name, call, prefix in cases:
                with self.subTest(name), warnings.catch_warnings():
                    warnings.simplefilter("error")  # a NumPy warning of ours fails the case
                    with self.assertRaises(zaniq.ZaniqError) as raised:
                        call()
                    self.assertTrue(str(raised.exception).startswith(prefix),
                                    str(raised.exception))
                    self.assertEqual(raised.exception.code, 4)


class FromJson(unittest.TestCase):
    def test_dict_text_and_path_give_the_same_warp(self):
        warp = zaniq.Warp.default()
        description = warp.to_json()
        text = json.dumps(description)
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "warp.json")
            with open(path, "w") as f:
                f.write(text)
            sources = {
                "dict": description,
                "dict with NumPy values": {**description,
                                           "pointDomain": np.array([4000, 3000])},
                "text": text,
                "text after blanks": " \n\t" + text,
                "str path": path,
                "bytes path": os.fsencode(path),
                "pathlib.Path": pathlib.Path(path),
                "bytearray record": bytearray(warp.to_record()),
            }
            for name, source in sources.items():
                with self.subTest(name):
                    made = (zaniq.Warp.from_record(source) if name.endswith("record")
                            else zaniq.Warp.from_json(source))
                    self.assertEqual(made.to_record(), warp.to_record())

    def test_numbers_json_cannot_hold_are_refused_naming_the_field(self):
        # As the tool refuses a number beyond the field's range, in the same words.
        empty = {"pointDomain": [4000, 3000], "grid": {"enable": 0},
                 "perspective": {"enable": 0}}
        described = zaniq.Warp.default().to_json()
        nodes = np.array(described["grid"]["nodes"])
        nodes[7, 1] = -np.inf
        cases = [
            ({**empty, "pointDomain": [10**400, 3000]},
             "field 'pointDomain[0]': must be a non-negative integer"),
            ({**empty, "pointDomain": [4000, float("nan")]},
             "field 'pointDomain[1]': must be a non-negative integer"),
            ({**empty, "pointDomain": [4000, np.longdouble("1e4000")]},
             "field 'pointDomain[1]': must be a non-negative integer"),
            ({**empty, "grid": {"enable": np.inf}}, "field 'grid.enable': must be true, false, "
                                                     "0 or 1"),
            ({**described, "grid": {**described["grid"], "nodes": nodes}},
             "field 'grid.nodes[7][1]': must be a finite 32-bit float"),
            ({**empty, "perspective": {"enable": 0, "rows": -10**400}},
             "field 'perspective.rows': must be a non-negative integer"),
        ]
        for source, message in cases:
            with self.subTest(message):
                with self.assertRaises(zaniq.ZaniqError) as raised:
                    zaniq.Warp.from_json(source)
                self.assertEqual(str(raised.exception), "source: " + message)

    def test_a_str_not_starting_with_a_brace_is_a_path(self):
        with tempfile.TemporaryDirectory() as tmp:
            with self.assertRaisesRegex(zaniq.ZaniqError, "\\[1, 2\\]: No such file"):
                zaniq.Warp.from_json(os.path.join(tmp, "[1, 2]"))


class ToJson(unittest.TestCase):
    def test_a_record_json_cannot_hold_is_refused(self):
        record = bytearray(zaniq.Warp.default().to_record())
        record[0:4] = (2).to_bytes(4, "little")  # grid enable 2: JSON would read back as 1
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", zaniq.ZaniqWarning)
            warp = zaniq.Warp.from_record(bytes(record))
        with self.assertRaisesRegex(zaniq.ZaniqError, "cannot be described in JSON"):
            warp.to_json()


class Surface(unittest.TestCase):
    def test_version_is_the_header_version_and_the_tarn_version(self):
        header = HEADER.read_text()
        own = re.search(r'#define ZANIQUTILS_VERSION_STRING "([^"]+)"', header).group(1)
        tarn = re.search(r'#define TARN_VERSION_STRING "([^"]+)"', header).group(1)
        self.assertEqual((zaniq.__version__, zaniq.tarn_version), (own, tarn))
        shown = subprocess.run([sys.executable, "-m", "zaniq", "--version"], check=True,
                               capture_output=True, text=True).stdout
        self.assertEqual(shown.split(), ["zaniq", own, "(Tarn", tarn + ")"])

    def test_every_public_name_has_a_docstring(self):
        names = [("zaniq", zaniq)] + [(n, getattr(zaniq, n)) for n in zaniq.__all__
                                      if inspect.isclass(getattr(zaniq, n))
                                      or callable(getattr(zaniq, n))]
        names += [(f"Warp.{n}", m) for n, m in vars(zaniq.Warp).items()
                  if not n.startswith("_")]
        for name, value in names:
            with self.subTest(name):
                doc = (value.__func__ if isinstance(value, classmethod) else value).__doc__
                self.assertTrue(doc and doc.strip(), name)


if __name__ == "__main__":
    unittest.main()
