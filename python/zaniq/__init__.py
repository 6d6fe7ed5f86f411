"""Map positions through the camera pipeline's warps and crops, bit for bit as a device does.

    import zaniq
    warp = zaniq.Warp.from_record(open("dump.bin", "rb").read())   # 27840 bytes
    out = warp.map_points([[100.0, 200.0], [2000.0, 1500.0]])        # (N, 2) float32
    cropped = zaniq.crop_points(points, crop=(0, 0, 4000, 3000), out_size=(1920, 1080))

Settings (the minimum region ratio) are process-wide, as on a device. Each Warp owns one
scratch warp: use a Warp from one thread at a time (different Warps may map in parallel;
large arrays are mapped without holding the GIL). Library log lines go to the logger
"zaniq" once enable_logging() is called; they are off by default.
"""

import json
import logging
import os

import numpy as np

from . import _zaniq
from ._zaniq import ZaniqError, ZaniqMemoryError

__all__ = [
    "Warp", "ZaniqError", "ZaniqMemoryError", "crop_points", "crop_regions",
    "set_min_region_ratio", "clear_settings", "enable_logging", "RECORD_BYTES",
]

RECORD_BYTES = _zaniq.RECORD_BYTES
_logger = logging.getLogger("zaniq")
_LEVELS = {"error": logging.ERROR, "info": logging.INFO, "verbose": logging.DEBUG}


def _invalid(message):
    error = ZaniqError(message)
    error.code = 4
    return error


def _as_array(values, dtype, columns, what):
    """An (N, columns) C-ordered array of dtype; a single row may come as a flat sequence."""
    try:
        array = np.asarray(values)
        if array.dtype.kind not in "iufb" and array.size:
            raise TypeError(array.dtype)
        if dtype == np.int32 and array.dtype.kind == "f":
            if not np.all(np.isfinite(array)) or np.any(array != np.round(array)):
                raise _invalid(f"{what} must hold integers")
        if dtype == np.int32 and array.size and (array.min() < -2**31 or array.max() > 2**31 - 1):
            raise _invalid(f"{what} must fit in 32-bit integers")
        array = np.ascontiguousarray(array, dtype=dtype)
    except ZaniqError:
        raise
    except (TypeError, ValueError) as e:
        raise _invalid(f"{what} must be numbers: {e}") from None
    if array.size == 0:
        return np.zeros((0, columns), dtype=dtype), False
    single = array.ndim == 1
    if single:
        array = array.reshape(1, -1)
    if array.ndim != 2 or array.shape[1] != columns:
        raise _invalid(f"{what} must have shape (N, {columns}), got {np.shape(values)}")
    return array, single


class Warp:
    """A warp description with its own scratch warp."""

    def __init__(self, native):
        self._native = native

    @classmethod
    def from_record(cls, data):
        """From the raw record a device dumps (exactly RECORD_BYTES bytes)."""
        return cls(_zaniq.Warp.from_record(bytes(data)))

    @classmethod
    def from_json(cls, source):
        """From the JSON description (a path, or an already loaded dict)."""
        if isinstance(source, dict):
            text = json.dumps(source)
        elif isinstance(source, (str, os.PathLike)):
            with open(source, "r", encoding="utf-8") as f:
                text = f.read()
        else:
            raise _invalid("from_json takes a path or a dict")
        return cls(_zaniq.Warp.from_json_text(text))

    @classmethod
    def default(cls):
        """The embedded default warp (67 x 51 lens grid, 3 x 3 tiling, 4000 x 3000 frame)."""
        return cls(_zaniq.Warp.default())

    def to_record(self):
        return self._native.to_record()

    def to_json(self):
        return json.loads(self._native.to_json())

    @property
    def point_domain(self):
        """(width, height) of the frame the points are given and returned in."""
        return self._native.point_domain

    def map_points(self, points):
        """(N, 2) points of the frame to (N, 2) float32 positions; NaN where unmapped."""
        array, single = _as_array(points, np.float32, 2, "points")
        out = self._native.map_points(array)
        return out[0] if single else out


def crop_points(points, crop, out_size):
    """(N, 2) integer points through crop (l, t, w, h) scaled to out_size (w, h)."""
    array, single = _as_array(points, np.int32, 2, "points")
    out = _zaniq.crop_points(array, tuple(int(v) for v in crop), tuple(int(v) for v in out_size))
    return out[0] if single else out


def crop_regions(regions, crop, out_size):
    """(N, 4) regions (l, t, w, h) through the crop; returns (regions, kept).

    Dropped regions come back as zero rows, and kept[i] is False for them.
    """
    array, single = _as_array(regions, np.int32, 4, "regions")
    out = _zaniq.crop_regions(array, tuple(int(v) for v in crop),
                              tuple(int(v) for v in out_size))
    kept = np.any(out != 0, axis=1)
    return (out[0], bool(kept[0])) if single else (out, kept)


def set_min_region_ratio(ratio):
    """Process-wide static setting read by crop_regions (default: none, read as 0.0)."""
    _zaniq.set_min_region_ratio(float(ratio))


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
    return _zaniq.demo_report(str(svg_path))
