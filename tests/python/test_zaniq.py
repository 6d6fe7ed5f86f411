"""The zaniq Python module against the library as the zaniq tool calls it."""

import errno
import json
import logging
import os
import subprocess
import sys
import tempfile
import threading
import unittest
import warnings

import numpy as np

import zaniq

TOOL = os.environ.get("ZANIQ_TOOL")
EXAMPLE = os.environ.get("ZANIQ_QUIVER_EXAMPLE")
CALIBRATION_EXAMPLE = os.environ.get("ZANIQ_CALIBRATION_EXAMPLE")


def run_tool(*args, stdin=""):
    return subprocess.run([TOOL, *args], input=stdin, capture_output=True, text=True, check=True)


def frame_points(n, seed=7):
    rng = np.random.default_rng(seed)
    points = rng.uniform([-200, -200], [4200, 3200], size=(n, 2)).astype(np.float32)
    points[::97] = np.nan
    return points


class MapPoints(unittest.TestCase):
    def setUp(self):
        self.warp = zaniq.Warp.default()

    @unittest.skipUnless(TOOL, "ZANIQ_TOOL not set")
    def test_same_bits_as_the_tool(self):
        points = frame_points(500)
        points = points[np.isfinite(points).all(axis=1)]
        with tempfile.TemporaryDirectory() as tmp:
            warp_path = os.path.join(tmp, "warp.json")
            with open(warp_path, "w") as f:
                json.dump(self.warp.to_json(), f)
            text = "\n".join(f"{x!r} {y!r}" for x, y in points.tolist())
            out = run_tool("points", "--warp", warp_path, "--format", "csv", stdin=text).stdout
        rows = [line.split(",") for line in out.strip().splitlines()[1:]]
        expected = np.array([[float(v) for v in row[2:]] for row in rows], dtype=np.float32)
        mapped = self.warp.map_points(points)
        self.assertEqual(mapped.dtype, np.float32)
        self.assertTrue(np.array_equal(mapped.view(np.uint32), expected.view(np.uint32)))

    def test_record_round_trip(self):
        record = self.warp.to_record()
        self.assertEqual(len(record), zaniq.RECORD_BYTES)
        again = zaniq.Warp.from_record(record)
        points = frame_points(300)
        a = self.warp.map_points(points)
        b = again.map_points(points)
        self.assertTrue(np.array_equal(a.view(np.uint32), b.view(np.uint32)))
        from_dict = zaniq.Warp.from_json(self.warp.to_json())
        c = from_dict.map_points(points)
        self.assertTrue(np.array_equal(a.view(np.uint32), c.view(np.uint32)))

    def test_accepts_array_likes(self):
        as_list = self.warp.map_points([[100, 200], [2000.5, 1500]])
        as_f64 = self.warp.map_points(np.array([[100, 200], [2000.5, 1500]], dtype=np.float64))
        fortran = self.warp.map_points(np.asfortranarray([[100, 200], [2000.5, 1500]]))
        self.assertEqual(as_list.shape, (2, 2))
        self.assertTrue(np.array_equal(as_list, as_f64))
        self.assertTrue(np.array_equal(as_list, fortran))
        single = self.warp.map_points([100, 200])
        self.assertEqual(single.shape, (2,))
        self.assertTrue(np.array_equal(single, as_list[0]))
        self.assertEqual(self.warp.map_points([]).shape, (0, 2))
        self.assertEqual(self.warp.map_points(np.zeros((0, 2))).shape, (0, 2))

    def test_nan_points_stay_nan(self):
        for reverse in (False, True):
            with self.subTest(reverse=reverse):
                out = self.warp.map_points([[np.nan, 10.0], [2000, 1500]], reverse=reverse)
                self.assertTrue(np.isnan(out[0]).all())
                self.assertTrue(np.isfinite(out[1]).all())

    def test_reverse_takes_and_refuses_what_forward_does(self):
        points = np.array([[100, 200], [2000.5, 1500]], dtype=np.float32)
        for reverse in (False, True):
            with self.subTest(reverse=reverse):
                out = self.warp.map_points(points, reverse=reverse)
                self.assertEqual((out.dtype, out.shape), (np.float32, (2, 2)))
                single = self.warp.map_points([100, 200], reverse=reverse)
                self.assertTrue(np.array_equal(single, out[0]))
                self.assertEqual(self.warp.map_points([], reverse=reverse).shape, (0, 2))
        # Forward and reverse answers differ: the reverse one undoes the forward one.
        forward = self.warp.map_points(points)
        self.assertFalse(np.array_equal(forward, self.warp.map_points(points, reverse=True)))
        self.assertLess(np.abs(self.warp.map_points(forward, reverse=True) - points).max(), 0.1)
        refused = [np.zeros((3, 3)), [[np.inf, 0.0]], [[0.0, 1e39]], np.ones((1, 2), bool),
                   [["a", "b"]]]
        for bad in refused:
            messages = []
            for reverse in (False, True):
                with self.assertRaises(zaniq.ZaniqError) as raised:
                    self.warp.map_points(bad, reverse=reverse)
                messages.append(str(raised.exception))
            self.assertEqual(messages[0], messages[1])
            self.assertTrue(messages[0].startswith("points"), messages[0])

    def test_bad_records(self):
        with self.assertRaises(zaniq.ZaniqError):
            zaniq.Warp.from_record(b"\0" * 100)
        with self.assertRaisesRegex(zaniq.ZaniqError, "grid.geometry"):
            zaniq.Warp.from_json({"grid": {"enable": 1, "geometry": 7, "definedOn": [4, 3],
                                           "nodes": []},
                                  "perspective": {"enable": 0}, "pointDomain": [4, 3]})
        # A record the library itself refuses: the warp library's own code comes back.
        record = bytearray(zaniq.RECORD_BYTES)
        record[0] = 1  # grid enabled
        record[27388] = 9  # geometry 9
        record[27832:27840] = np.array([4000, 3000], dtype=np.uint32).tobytes()
        warp = zaniq.Warp.from_record(bytes(record))
        for reverse in (False, True):  # to-sensor converts the record as to-output does
            for points in ([[1.0, 2.0]], []):
                with self.subTest(reverse=reverse, points=points):
                    with self.assertRaises(zaniq.ZaniqError) as raised:
                        warp.map_points(points, reverse=reverse)
                    self.assertEqual(raised.exception.code, 0x4000002)
                    self.assertIn("invalid warp input", str(raised.exception))
        with self.assertRaisesRegex(zaniq.ZaniqError, "invalid warp input"):
            warp.inspect()

    def test_allocation_failure_is_memory_error(self):
        zaniq._zaniq.fail_allocation(1)
        try:
            with self.assertRaises(MemoryError) as raised:
                zaniq.Warp.default()
            self.assertEqual(raised.exception.code, 8)
        finally:
            zaniq._zaniq.fail_allocation(0)

    def test_large_arrays_in_parallel_threads(self):
        # Own Warps map in parallel; one shared Warp's calls take turns on its scratch warp
        # (the race itself shows only under TSan; here: same bits, and no deadlock between
        # the GIL and the turn when small calls, which keep the GIL, meet large ones).
        points = frame_points(20000, seed=3)
        expected = zaniq.Warp.default().map_points(points)
        expected_reverse = zaniq.Warp.default().map_points(points, reverse=True)
        shared = zaniq.Warp.default()
        for name, warp_for in [("own", lambda: zaniq.Warp.default()), ("shared", lambda: shared)]:
            with self.subTest(name):
                results = [None] * 8

                def work(i):
                    warp = warp_for()
                    # Small and large calls mixed: the small ones keep the GIL; forward
                    # and reverse calls share the Warp's turn.
                    results[i] = [(warp.map_points(points[:500]), expected) for _ in range(3)]
                    results[i] += [(warp.map_points(points), expected) for _ in range(3)]
                    results[i] += [(warp.map_points(points, reverse=True), expected_reverse)
                                   for _ in range(2)]

                threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
                for t in threads:
                    t.start()
                for t in threads:
                    t.join()
                for calls in results:
                    for r, full in calls:
                        want = full[:len(r)]
                        self.assertTrue(np.array_equal(r.view(np.uint32), want.view(np.uint32)))

    def test_region_captures_while_other_threads_map(self):
        # Telling kept regions swaps the process-wide log sink: mappings running without
        # the GIL must neither see it change under them nor deadlock with it.
        points = frame_points(20000, seed=5)
        expected = zaniq.Warp.default().map_points(points)
        regions = [[100, 200, 400, 300], [-1000, 200, 500, 300]]
        results = []
        stop = threading.Event()

        def work():
            warp = zaniq.Warp.default()
            while not stop.is_set():
                results.append(warp.map_points(points))

        threads = [threading.Thread(target=work) for _ in range(2)]
        zaniq.enable_logging()
        zaniq.set_min_region_ratio(0.5)
        logging.getLogger("zaniq").setLevel(logging.CRITICAL)  # routed, then discarded
        try:
            for t in threads:
                t.start()
            for _ in range(50):
                _, kept = zaniq.crop_regions(regions, (0, 0, 4000, 3000), (1920, 1080))
                self.assertEqual(kept.tolist(), [True, False])
        finally:
            stop.set()
            for t in threads:
                t.join()
            zaniq.enable_logging(False)
            zaniq.clear_settings()
            logging.getLogger("zaniq").setLevel(logging.NOTSET)
        self.assertTrue(results)
        for r in results:
            self.assertTrue(np.array_equal(r.view(np.uint32), expected.view(np.uint32)))


class Inspect(unittest.TestCase):
    def test_figures_of_the_default_warp(self):
        figures = zaniq.Warp.default().inspect()
        self.assertIsInstance(figures, dict)
        self.assertTrue(figures)
        self.assertTrue(all(isinstance(v, float) for v in figures.values()), figures)
        self.assertEqual(list(figures), list(zaniq.Warp.default().inspect()))
        # The same warp however it was made gives the same figures.
        again = zaniq.Warp.from_json(zaniq.Warp.default().to_json())
        self.assertEqual(again.inspect(), figures)

    def test_heat_maps_written_and_failures_named(self):
        import xml.etree.ElementTree as ElementTree
        warp = zaniq.Warp.default()
        with tempfile.TemporaryDirectory() as tmp:
            svg = os.path.join(tmp, "inspect.svg")
            warp.inspect_svg(svg)
            self.assertTrue(ElementTree.parse(svg).getroot().tag.endswith("svg"))
            missing = os.path.join(tmp, "no such directory", "inspect.svg")
            with self.assertRaises(zaniq.ZaniqError) as raised:
                warp.inspect_svg(missing)
            self.assertIn(missing, str(raised.exception))


class Crop(unittest.TestCase):
    crop = (0, 0, 4000, 3000)
    out = (1920, 1080)

    def tearDown(self):
        zaniq.clear_settings()

    def test_points(self):
        out = zaniq.crop_points([[0, 0], [4000, 3000]], self.crop, self.out)
        self.assertEqual(out.dtype, np.int32)
        self.assertEqual(out.tolist(), [[240, 0], [1680, 1080]])

    def test_regions_and_the_process_wide_ratio(self):
        regions = [[100, 200, 400, 300], [-1000, 200, 500, 300]]
        out, kept = zaniq.crop_regions(regions, self.crop, self.out)
        self.assertEqual(out.tolist(), [[276, 72, 144, 108], [0, 72, 60, 108]])
        self.assertEqual(kept.tolist(), [True, True])
        zaniq.set_min_region_ratio(0.5)
        out, kept = zaniq.crop_regions(regions, self.crop, self.out)
        self.assertEqual(out.tolist(), [[276, 72, 144, 108], [0, 0, 0, 0]])
        self.assertEqual(kept.tolist(), [True, False])

    def test_empty_input_gives_an_empty_result(self):
        warp = zaniq.Warp.default()
        self.assertEqual(warp.map_points([]).shape, (0, 2))
        self.assertEqual(zaniq.crop_points([], self.crop, self.out).shape, (0, 2))
        out, kept = zaniq.crop_regions(np.zeros((0, 4), dtype=np.int32), self.crop, self.out)
        self.assertEqual((out.shape, kept.shape), ((0, 4), (0,)))
        # The library still judges the crop when there is nothing to map.
        with self.assertRaises(zaniq.ZaniqError) as raised:
            zaniq.crop_regions([], (0, 0, 0, 3000), self.out)
        self.assertEqual(raised.exception.code, 4)

    def test_min_region_ratio_any_finite_value_warned_outside_0_to_1(self):
        for ratio, warned in [(0.0, False), (0.5, False), (1, False), (1.5, True),
                              (-0.25, True), (1e30, True), (np.float32(0.25), False)]:
            with self.subTest(ratio=ratio), warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                zaniq.set_min_region_ratio(ratio)
                self.assertEqual([w.category for w in caught],
                                 [zaniq.ZaniqWarning] if warned else [])
                if warned:
                    self.assertIn("region ratio", str(caught[0].message))

    def test_logging_off_by_default_and_routed_when_on(self):
        logger = logging.getLogger("zaniq")
        with self.assertLogs(logger, level="DEBUG") as logs:
            logger.debug("marker")
            zaniq.crop_points([[1, 1]], self.crop, self.out)
        self.assertEqual(len(logs.records), 1)
        zaniq.enable_logging()
        try:
            # Neither telling kept regions nor the demo, which read the library's lines
            # through their own sink, leave the callback unrouted.
            zaniq.crop_regions([[1, 1, 2, 2]], self.crop, self.out)
            with tempfile.TemporaryDirectory() as tmp:
                zaniq.demo_report(os.path.join(tmp, "demo.svg"))
            with self.assertLogs(logger, level="DEBUG") as logs:
                zaniq.crop_points([[1, 1]], self.crop, self.out)
        finally:
            zaniq.enable_logging(False)
        self.assertTrue(any("CropDEBUG: point idx - 0" in m for m in logs.output))


class Demo(unittest.TestCase):
    @unittest.skipUnless(TOOL, "ZANIQ_TOOL not set")
    def test_same_table_as_the_tool(self):
        with tempfile.TemporaryDirectory() as tmp:
            svg = os.path.join(tmp, "demo.svg")
            tool = run_tool("demo", "--svg", svg).stdout
            module = subprocess.run([sys.executable, "-m", "zaniq", "demo", "--svg", svg],
                                    capture_output=True, text=True, check=True).stdout
        self.assertEqual(module, tool)

    def test_an_unwritable_stdout_is_one_line_and_exit_1(self):
        # A full disk and a closed standard output, for each thing written to stdout: the
        # tool's line and exit status, with the module's command name in front.
        def run(program, args, redirect):
            return subprocess.run(["/bin/sh", "-c", f'exec "$0" "$@" {redirect}', *program,
                                   *args], capture_output=True, text=True)

        full, closed = os.strerror(errno.ENOSPC), os.strerror(errno.EBADF)
        with tempfile.TemporaryDirectory() as tmp:
            svg = os.path.join(tmp, "demo.svg")
            cases = [(["demo", "--svg", svg], "python -m zaniq demo"),
                     (["--version"], "python -m zaniq"), (["-h"], "python -m zaniq"),
                     (["demo", "-h"], "python -m zaniq demo")]
            for args, where in cases:
                for reason, redirect in [(full, ">/dev/full"), (closed, ">&-")]:
                    with self.subTest(args=args, stdout=redirect):
                        done = run([sys.executable, "-m", "zaniq"], args, redirect)
                        self.assertEqual((done.returncode, done.stderr),
                                         (1, f"{where}: stdout: {reason}\n"))
                        if TOOL:
                            tool = run([TOOL], args, redirect)
                            self.assertEqual((tool.returncode, "python -m " + tool.stderr),
                                             (1, done.stderr))

    @unittest.skipUnless(EXAMPLE, "ZANIQ_QUIVER_EXAMPLE not set")
    def test_quiver_example_writes_its_png(self):
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.skipTest("matplotlib not installed")
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "displacement.png")
            subprocess.run([sys.executable, EXAMPLE, png, "--grid", "16x12"], check=True,
                           capture_output=True)
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            help_text = subprocess.run([sys.executable, EXAMPLE, "--help"], cwd=tmp, check=True,
                                       capture_output=True, text=True).stdout
            self.assertIn("--grid", help_text)
            self.assertEqual(sorted(os.listdir(tmp)), ["displacement.png"])

    @unittest.skipUnless(CALIBRATION_EXAMPLE, "ZANIQ_CALIBRATION_EXAMPLE not set")
    def test_calibration_example_maps_the_face_box_both_ways(self):
        try:
            import matplotlib  # noqa: F401
        except ImportError:
            self.skipTest("matplotlib not installed")
        with tempfile.TemporaryDirectory() as tmp:
            png = os.path.join(tmp, "moves.png")
            svg = os.path.join(tmp, "inspect.svg")
            done = subprocess.run([sys.executable, CALIBRATION_EXAMPLE, png, "--svg", svg],
                                  check=True, capture_output=True, text=True)
            with open(png, "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
            lines = done.stdout.splitlines()
            self.assertTrue(lines[0].startswith("pinhole calibration, output camera 'keep'"),
                            lines)
            self.assertIn("in the output", done.stdout)
            self.assertIn("back on the sensor", done.stdout)
            help_text = subprocess.run([sys.executable, CALIBRATION_EXAMPLE, "--help"],
                                       cwd=tmp, check=True, capture_output=True,
                                       text=True).stdout
            self.assertIn("--coefficients", help_text)
            self.assertEqual(sorted(os.listdir(tmp)), ["inspect.svg", "moves.png"])
            bad = subprocess.run([sys.executable, CALIBRATION_EXAMPLE, png, "--coefficients",
                                  "0.1"], capture_output=True, text=True)
            self.assertEqual(bad.returncode, 1)
            self.assertTrue(bad.stderr.startswith("calibration_example.py: coefficients: "),
                            bad.stderr)


if __name__ == "__main__":
    unittest.main()
