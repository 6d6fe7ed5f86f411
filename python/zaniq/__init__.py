"""Map positions through the camera pipeline's warps and crops, bit for bit as a device does.

    import zaniq
    warp = zaniq.Warp.from_record(open("dump.bin", "rb").read())   # 27840 bytes
    out = warp.map_points([[100.0, 200.0], [2000.0, 1500.0]])        # (N, 2) float32
    cropped = zaniq.crop_points(points, crop=(0, 0, 4000, 3000), out_size=(1920, 1080))

    lens = zaniq.Warp.from_calibration("pinhole", camera=(2900, 2900, 2000, 1500),
                                       coefficients=(-0.12, 0.03, 0.0, 0.0))
    sensor = lens.map_points(out, reverse=True)   # output positions back to the sensor
    figures = lens.inspect()                      # what the warp does, by name

The module accepts and refuses the same values as the zaniq tool, with the same message
texts: a refusal raises ZaniqError (a ValueError) whose message names the argument, or
MemoryError when a scratch warp cannot be allocated. A record the library maps but which is
likely not what was meant (no part enabled, absurd values, a folded grid) gives a
ZaniqWarning.

Settings (the minimum region ratio) are process-wide, as on a device. Each Warp owns one
scratch warp: calls on one Warp from several threads take turns, different Warps map in
parallel (large arrays are mapped without holding the GIL). Library log lines go to the logger
"zaniq" once enable_logging() is called; they are off by default.

__version__ is the library's version; tarn_version that of the warp library beneath it.
"""

import json
import logging
import math
import numbers
import os
import sys
import warnings

import numpy as np

from . import _zaniq
from ._zaniq import ZaniqError, ZaniqMemoryError

__all__ = [
    "Warp", "ZaniqError", "ZaniqMemoryError", "ZaniqWarning", "crop_points", "crop_regions",
    "set_min_region_ratio", "clear_settings", "enable_logging", "demo_report", "RECORD_BYTES",
    "tarn_version",
]

__version__ = _zaniq.VERSION
tarn_version = _zaniq.TARN_VERSION
RECORD_BYTES = _zaniq.RECORD_BYTES

_logger = logging.getLogger("zaniq")
_LEVELS = {"error": logging.ERROR, "info": logging.INFO, "verbose": logging.DEBUG}
_JSON_BLANKS = " \t\r\n"


class ZaniqWarning(UserWarning):
    """Input the library takes as given but which is likely not what was meant."""


def _invalid(message):
    error = ZaniqError(message)
    error.code = 4
    return error


def _warn(texts, stacklevel):
    """Each text as a ZaniqWarning, shown at the user's call `stacklevel` frames up."""
    for text in texts:
        if text:
            warnings.warn(text, ZaniqWarning, stacklevel=stacklevel + 1)


def _number(value, name):
    """A float for the shared rules, which judge range, NaN and fractions."""
    if isinstance(value, (bool, np.bool_)):
        raise _invalid(f"{name}: {_zaniq.BOOLEAN_REFUSED}")
    if not isinstance(value, numbers.Real):
        raise _invalid(f"{name}: {value!r} is not a number")
    try:
        return float(value)
    except OverflowError:  # an int beyond double range, worded as the tool words its text
        raise _invalid(f"{name}: {value} is beyond the float range") from None


def _numbers(values, name):
    """The floats of a short sequence (crop, out_size); the shared rules check the length."""
    if isinstance(values, (str, bytes)) or not hasattr(values, "__iter__"):
        raise _invalid(f"{name}: {values!r} is not a sequence of numbers")
    return [_number(v, name) for v in values]


def _as_array(values, columns, name, keep_float32=False):
    """An (N, columns) C-ordered float64 array (float32 kept if asked) for the shared rules.

    A single row may come as a flat sequence (the result is then one row too); an empty
    sequence gives an empty result.
    """
    try:
        array = np.asarray(values)
    except (TypeError, ValueError) as e:
        raise _invalid(f"{name}: not an array of numbers: {e}") from None
    if array.ndim == 1 and array.size == 0:
        array = np.zeros((0, columns))
    single = array.ndim == 1
    if single:
        array = array.reshape(1, -1)
    if array.ndim != 2 or array.shape[1] != columns:
        raise _invalid(f"{name}: must have shape (N, {columns}), got {np.shape(values)}")
    if array.dtype.kind == "b":
        raise _invalid(f"{name}: {_zaniq.BOOLEAN_REFUSED}")
    if array.dtype.kind == "O":  # mixed rows, or ints beyond 64 bits: judged one by one
        array = np.array([[_number(v, f"{name}[{i}, {j}]") for j, v in enumerate(row)]
                          for i, row in enumerate(array)])
    if array.dtype.kind in "US":
        raise _invalid(f"{name}: must hold numbers, not text")
    if array.dtype.kind not in "iuf":
        raise _invalid(f"{name}: must hold numbers, not {array.dtype}")
    dtype = np.float32 if keep_float32 and array.dtype == np.float32 else np.float64
    with np.errstate(over="ignore"):  # only a long double beyond double range: inf, refused
        return np.ascontiguousarray(array, dtype=dtype), single


class Warp:
    """A warp description with its own scratch warp.

    Made by Warp.from_record, Warp.from_json, Warp.from_calibration or Warp.default;
    Warp() itself is refused.
    """

    __slots__ = ("_native",)

    def __init__(self, *args, **kwargs):
        raise _invalid("Warp() is not called directly: use Warp.from_record(data), "
                       "Warp.from_json(source), Warp.from_calibration(...) or "
                       "Warp.default()")

    @classmethod
    def _wrap(cls, native):
        warp = object.__new__(cls)
        warp._native = native
        _warn(native.warnings(), 3)
        return warp

    @classmethod
    def from_record(cls, data):
        """From the raw record a device dumps: a bytes-like object of exactly RECORD_BYTES."""
        try:
            raw = memoryview(data).tobytes()
        except TypeError:
            raise _invalid(f"data: must be bytes-like (the {RECORD_BYTES}-byte record), "
                           f"not {type(data).__name__}") from None
        try:
            native = _zaniq.Warp.from_record(raw)
        except ZaniqError as e:
            raise _invalid(f"data: {e}") from None
        return cls._wrap(native)

    @classmethod
    def from_json(cls, source):
        """From the JSON description of a warp (docs/warp-format.md).

        source is read as follows:
        - a dict: the description itself (NumPy numbers and arrays are taken as numbers
          and lists; NaN, infinities and ints beyond double range, which JSON cannot
          hold, are refused naming the field, as a value beyond its range);
        - a str whose first character other than JSON blanks (space, tab, CR, LF) is "{":
          the JSON text;
        - any other str, bytes or os.PathLike (pathlib.Path): the path of a JSON file,
          read as the tool reads it (within its size limit).
        """
        raw = _json_text(source, "source")
        if raw is not None:
            return cls._wrap(_native_from_json(raw, "source"))
        if isinstance(source, (str, bytes, os.PathLike)):
            # The path's own bytes, as the tool gets them: any name the system allows.
            return cls._wrap(_zaniq.Warp.from_json_file(os.fsencode(source)))
        raise _invalid("source: must be a dict, JSON text or a path, "
                       f"not {type(source).__name__}")

    @classmethod
    def from_calibration(cls, model=None, camera=None, coefficients=None, calibration=None,
                         calibration_size=None, frame=None, geometry="67x51",
                         output_camera="keep", rotation=None, tiles=None,
                         fold_rotation=False):
        """A lens-correction grid (and stabilisation tiles) built from a camera calibration.

        The options of `zaniq make-warp`, judged by the same rules in the same words:
        - model: "pinhole" (OpenCV: k1, k2, p1, p2[, k3[, k4, k5, k6]]), "fisheye" (OpenCV:
          k1..k4), "android" (kappa1..kappa5, over the pre-correction active array),
          "ptlens" (a, b, c), "poly3" (k1) or "poly5" (k1, k2); left out when a JSON
          calibration names it;
        - camera: (fx, fy, cx, cy[, skew]) in pixels of the image the calibration was made
          at (the lens-database models have none: their centre is the image centre);
        - coefficients: the model's, in its own order;
        - calibration, instead of camera and coefficients: a dict or JSON text in the
          desk's calibration form (docs/desk.md), or the path of a calibration file: JSON
          when its first character other than a blank is "{", else OpenCV's own file
          (YAML or XML), which needs model;
        - calibration_size: (width, height) the calibration was made at, when it does not
          say and it is not the frame (binning, crop): the camera matrix is scaled;
        - frame: (width, height) the warp describes; left out, the size the calibration
          was made at if it says one, else (4000, 3000);
        - geometry: "67x51" or 2 (67 x 51 nodes), "35x27" or 1 (35 x 27 nodes);
        - output_camera: "keep" (the calibration's focal length), "inside" (the whole
          output frame maps inside the sensor: no black corners) or "whole" (the whole
          sensor is seen in the output);
        - rotation: (roll, pitch, yaw) in degrees, or a list of them, one per tile row
          from the top (rolling shutter);
        - tiles: (columns, rows) of the rotation's tiling, 1 to 3 each (default 1 x 1);
        - fold_rotation: the one rotation folded into the grid nodes instead of tiles:
          exact for every lens (the tiles act on distorted positions, exact only for a
          lens without distortion).

        The output camera chosen and the tiling's error are in build_report.
        """
        args = _zaniq.CalibrationArguments()
        if model is not None:
            args.model = _name(model, "model")
        if camera is not None:
            args.camera = _numbers(camera, "camera")
        if coefficients is not None:
            args.coefficients = _numbers(coefficients, "coefficients")
        if calibration is not None:
            _calibration_source(calibration, args)
        if calibration_size is not None:
            args.calibration_size = _numbers(calibration_size, "calibration_size")
        if frame is not None:
            args.frame = _numbers(frame, "frame")
        args.geometry = _geometry(geometry)
        args.output_camera = _name(output_camera, "output_camera")
        if rotation is not None:
            args.rotations = _rotations(rotation)
        if tiles is not None:
            args.tiles = _numbers(tiles, "tiles")
        args.fold_rotation = bool(fold_rotation)
        return cls._wrap(_zaniq.Warp.from_calibration(args))

    @classmethod
    def default(cls):
        """The embedded default warp (67 x 51 lens grid, 3 x 3 tiling, 4000 x 3000 frame)."""
        return cls._wrap(_zaniq.Warp.default())

    def to_record(self):
        """The raw record (RECORD_BYTES bytes), as a device would dump it."""
        return self._native.to_record()

    def to_json(self):
        """The JSON description as a dict (nodes and matrices as exact float values).

        Refused (ZaniqError) for a record JSON cannot describe exactly, e.g. one with an
        enable value other than 0 and 1 or a non-finite node, as the tool refuses it.
        """
        return json.loads(self._native.to_json())

    @property
    def point_domain(self):
        """(width, height) of the frame the points are given and returned in."""
        return self._native.point_domain

    @property
    def build_report(self):
        """What from_calibration chose, as a dict; None for a warp made otherwise.

        model, output_camera (the rule), output_fx, output_fy, output_cx, output_cy,
        output_skew (the output camera the nodes use, in frame pixels: "keep" keeps the
        calibration's skew, the other rules have none) and tiling_error_px (the largest
        distance between the tiling's answer and the exact rotation over the frame; 0
        without rotation or with the rotation folded into the grid).
        A calibration in Android's form adds pre_correction_array and, when given,
        active_array, each (left, top, width, height) as the camera metadata holds them:
        positions an application reports are in the active array, offset inside the
        pre-correction array the record is over.
        """
        report = self._native.build_report
        return None if report is None else dict(report)

    def map_points(self, points, reverse=False):
        """(N, 2) points of the frame to (N, 2) float32 positions; NaN where unmapped.

        Sensor positions to output positions, as the device maps them; with reverse=True
        output positions to the sensor (where a pixel touched in the preview comes from),
        through the warp library's own point warping run the other way. The same points
        are taken and refused either way. A single point (x, y) gives a single (2,)
        result; an empty sequence an empty one.
        """
        array, single = _as_array(points, 2, "points", keep_float32=True)
        out = self._native.map_points(array, bool(reverse))
        return out[0] if single else out

    def inspect(self):
        """The inspector's figures as a dict, in order, under the names `zaniq inspect` prints.

        Parts enabled, tiling, how far points move, the share of the frame mapped outside
        the output or beyond the grid's lattice (extrapolated), folded cells, and how well
        to-output then to-sensor return over a lattice of the frame (docs/desk.md).
        """
        return self._native.inspect()

    def inspect_svg(self, path):
        """Writes the inspector's heat maps (move length, round-trip error) to path (SVG)."""
        self._native.inspect_svg(os.fsencode(path))


# Stands in for a number JSON cannot hold (NaN, an infinity, an int beyond double range):
# beyond every range a field accepts, so the description's own rules refuse it with the
# field's name and the words the tool uses for a number out of range there.
_BEYOND_EVERY_FIELD = sys.float_info.max


def _json_ready(value):
    """value with NumPy numbers and arrays as Python ones and every number JSON can write."""
    if isinstance(value, dict):
        return {k: _json_ready(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [_json_ready(v) for v in value]
    if isinstance(value, np.ndarray):
        return _json_ready(value.tolist())
    if isinstance(value, np.generic):
        item = value.item()
        if isinstance(item, np.generic):  # a long double stays one: as a double (or inf)
            with np.errstate(over="ignore"):
                item = float(item)
        return _json_ready(item)
    if isinstance(value, bool) or value is None or isinstance(value, str):
        return value
    if isinstance(value, (int, float)):
        try:
            if math.isfinite(value):
                return value
        except OverflowError:  # an int beyond double range
            pass
        return -_BEYOND_EVERY_FIELD if value < 0 else _BEYOND_EVERY_FIELD
    raise TypeError(f"{type(value).__name__} is not a JSON value")


def _name(value, name):
    """A name option (model, output_camera) for the shared rules, which judge the text."""
    if not isinstance(value, str):
        raise _invalid(f"{name}: must be a name (str), not {type(value).__name__}")
    return value


def _geometry(value):
    """The grid's name as the tool takes it: "67x51" or "35x27", or its number 2 or 1."""
    if isinstance(value, str):
        return value
    number = _number(value, "geometry")
    return str(int(number)) if number.is_integer() else repr(number)


def _rotations(value):
    """One rotation (three numbers) or a list of them, as lists of floats."""
    if isinstance(value, (str, bytes)) or not hasattr(value, "__iter__"):
        raise _invalid(f"rotation: {value!r} is not a sequence of numbers")
    items = list(value)
    if items and all(hasattr(r, "__iter__") and not isinstance(r, (str, bytes)) for r in items):
        return [_numbers(r, "rotation") for r in items]
    return [_numbers(items, "rotation")]


def _non_finite(value, path):
    """(field, value) of the first number in value JSON cannot hold, or None."""
    if isinstance(value, np.ndarray):
        value = value.tolist()
    if isinstance(value, dict):
        items = ((f"{path}.{k}" if path else str(k), v) for k, v in value.items())
    elif isinstance(value, (list, tuple)):
        items = ((f"{path}[{i}]", v) for i, v in enumerate(value))
    else:
        if isinstance(value, (float, np.floating)) and not math.isfinite(value):
            return path, value
        return None
    for field, item in items:
        found = _non_finite(item, field)
        if found:
            return found
    return None


def _calibration_source(source, args):
    """A dict or JSON text as the text of a JSON calibration; anything else as a path."""
    # Calibration values have no range a stand-in could fall beyond (as in from_json):
    # a NaN or an infinity is refused here, naming the field as the reader names it.
    found = _non_finite(source, "") if isinstance(source, dict) else None
    if found:
        raise _invalid(f"calibration: field '{found[0]}': {float(found[1])} is not finite")
    raw = _json_text(source, "calibration")
    if raw is not None:
        if len(raw) > _zaniq.MAX_JSON_BYTES:
            raise _invalid(f"calibration: more than the limit of {_zaniq.MAX_JSON_BYTES} bytes")
        args.calibration_text = raw
    elif isinstance(source, (str, bytes, os.PathLike)):
        args.calibration_path = os.fsencode(source)
    else:
        raise _invalid("calibration: must be a dict, JSON text or a path, "
                       f"not {type(source).__name__}")


def _json_text(source, where):
    """The UTF-8 JSON text of a dict or of a str starting with "{"; None for anything else."""
    if isinstance(source, dict):
        try:
            return json.dumps(_json_ready(source), allow_nan=False).encode("utf-8")
        except RecursionError:
            raise _invalid(f"{where}: the dict is nested too deep") from None
        except (TypeError, ValueError) as e:
            raise _invalid(f"{where}: {e}") from None
    if isinstance(source, str) and source.lstrip(_JSON_BLANKS).startswith("{"):
        try:
            return source.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError as e:
            raise _invalid(f"{where}: not UTF-8 text: {e.reason}") from None
    return None


def _native_from_json(raw, where):
    if len(raw) > _zaniq.MAX_JSON_BYTES:
        raise _invalid(f"{where}: more than the limit of {_zaniq.MAX_JSON_BYTES} bytes")
    try:
        return _zaniq.Warp.from_json_text(raw)
    except ZaniqError as e:
        raise _invalid(f"{where}: {e}") from None


def crop_points(points, crop, out_size):
    """(N, 2) points through crop (l, t, w, h) scaled to out_size (w, h).

    Fractional points are rounded half away from zero first, as the demo rounds warped
    points (the caller's rounding: the library takes integers); NaN is refused. Returns
    (N, 2) int32; a single point (x, y) gives a single (2,) result.
    """
    array, single = _as_array(points, 2, "points")
    out = _zaniq.crop_points(array, _numbers(crop, "crop"), _numbers(out_size, "out_size"))
    return out[0] if single else out


def crop_regions(regions, crop, out_size):
    """(N, 4) regions (l, t, w, h) through the crop; returns (regions, kept).

    kept[i] is what the library said of region i (its drop line, as the tool reads it);
    a dropped region comes back as a zero row, but a kept one may be all zero too.
    A single region gives (a (4,) row, a bool).
    """
    array, single = _as_array(regions, 4, "regions")
    out, kept = _zaniq.crop_regions(array, _numbers(crop, "crop"),
                                    _numbers(out_size, "out_size"))
    return (out[0], bool(kept[0])) if single else (out, kept)


def set_min_region_ratio(ratio):
    """Process-wide static setting read by crop_regions (default: none, read as 0.0).

    Any finite number is stored, as a device setting may hold any float; NaN and
    infinities are refused, and a ratio outside 0..1 gives a ZaniqWarning.
    """
    _warn([_zaniq.set_min_region_ratio(_number(ratio, "ratio"))], 2)


def clear_settings():
    """Removes the static settings: the minimum region ratio reads as 0.0 again."""
    _zaniq.clear_settings()


def enable_logging(enabled=True):
    """Routes every library log line to the "zaniq" logger (verbose lines as DEBUG)."""
    if enabled:
        _zaniq.set_log_callback(lambda level, text: _logger.log(_LEVELS[level], "%s", text))
    else:
        _zaniq.set_log_callback(None)


def demo_report(svg_path="demo.svg"):
    """The table of `zaniq demo`, writing its picture to svg_path."""
    return _zaniq.demo_report(os.fsencode(svg_path))
