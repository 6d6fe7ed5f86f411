#!/usr/bin/env python3
"""Peak memory of `zaniq points` and `zaniq crop` against the number of points they stream.

    python3 bench/tool/points_memory.py build/bench/tools/zaniq [COUNT ...]

Each count runs three times: `points` alone, `points` with --svg (the picture thins its
marks), and `crop --points -`.

Points are generated on the fly into the tool's standard input and its output goes to
/dev/null. The figure is the tool's peak resident set, VmHWM of /proc/PID/status, read
while it runs (ru_maxrss of a child would include the pages of this Python process that
the child held between fork and exec).
"""

import os
import subprocess
import sys
import tempfile
import time


def high_water_kib(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


POINTS = ["points", "--warp", "default", "--format", "csv"]
CROP = ["crop", "--crop", "200,150,3600,2700", "--out", "1920x1080", "--format", "csv",
        "--points", "-"]


def peak_kib(tool, count, args):
    """Runs one child and returns its peak resident set in KiB and the wall time."""
    start = time.monotonic()
    peak = 0
    child = subprocess.Popen([tool, *args],
                             stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
    block = 100000
    for first in range(0, count, block):
        n = min(block, count - first)
        child.stdin.write("".join(f"{(first + i) % 4000}.5 {(first + i) % 3000}.25\n"
                                  for i in range(n)).encode())
        peak = max(peak, high_water_kib(child.pid))
    child.stdin.close()
    if child.wait() != 0:
        sys.exit(f"zaniq exited {child.returncode}")
    return peak, time.monotonic() - start


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tool = sys.argv[1]
    counts = [int(c) for c in sys.argv[2:]] or [10**4, 10**6, 10**7]
    with tempfile.TemporaryDirectory() as tmp:
        picture = os.path.join(tmp, "points.svg")
        print(f"{'points':>10} {'peak RSS':>10} {'seconds':>8} {'with --svg':>11} {'svg size':>10}"
              f" {'crop':>10}")
        for count in sorted(counts):
            kib, seconds = peak_kib(tool, count, POINTS)
            svg_kib, _ = peak_kib(tool, count, [*POINTS, "--svg", picture])
            size = os.path.getsize(picture)
            crop_kib, _ = peak_kib(tool, count, CROP)
            print(f"{count:>10} {kib / 1024:>6.1f} MiB {seconds:>8.1f} {svg_kib / 1024:>7.1f} MiB"
                  f" {size / 1024:>6.0f} KiB {crop_kib / 1024:>6.1f} MiB")


if __name__ == "__main__":
    main()
