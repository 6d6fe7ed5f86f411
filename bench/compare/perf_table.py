#!/usr/bin/env python3
"""Joins the comparison's timings (Google Benchmark JSON, medians of repetitions) and its
instruction counts (one callgrind dump per case) into one table, and computes the target
ratios. Used by perf_table.sh; see there for how the inputs are made."""

import argparse
import glob
import json
import os
import sys

# Each target: (label, numerator case, numerator set, denominator case, denominator set,
# per point or per call, limit).
TARGETS = [
    ("(a) raster 10k vs undistortPoints (default)", "lib_a_67x51", "raster/10000",
     "cv_undistort_default", "raster/10000", "pt", 0.8),
    ("(a) raster 10k vs plain forward grid", "lib_a_67x51", "raster/10000",
     "plain_fwd_67x51", "raster/10000", "pt", 2.5),
    ("(a) random 10k vs undistortPoints (default)", "lib_a_67x51", "random/10000",
     "cv_undistort_default", "random/10000", "pt", 2.0),
    ("(a) face box call vs undistortPoints call", "lib_a_67x51", "facebox/4",
     "cv_undistort_default", "facebox/4", "call", 1.0),
    ("(b) face box call vs undistortPoints call", "lib_b_67x51_1m", "facebox/4",
     "cv_undistort_default", "facebox/4", "call", 1.0),
    ("(c) face box call vs (b) face box call", "lib_c_67x51_3x3", "facebox/4",
     "lib_b_67x51_1m", "facebox/4", "call", 3.5),
    ("(c) face box call vs perspectiveTransform + undistortPoints call", "lib_c_67x51_3x3",
     "facebox/4", "cv_persp_undistort", "facebox/4", "call", 0.8),
    ("(a) face box call vs undistortPoints call, second round", "lib_a_67x51", "facebox/4",
     "cv_undistort_default", "facebox/4", "call", 0.45),
    ("(a) one-point call vs undistortPoints call", "lib_a_67x51", "raster/1",
     "cv_undistort_default", "raster/1", "call", 0.3),
    ("(a) raster 10k vs undistortPoints (default), barrel's limit", "lib_a_67x51",
     "raster/10000", "cv_undistort_default", "raster/10000", "pt", 1.0),
    ("(a) random per point, 10k vs 1k", "lib_a_67x51", "random/10000",
     "lib_a_67x51", "random/1000", "pt", 1.15),
    ("gridTransform vs plain Catmull-Rom, raster 10k", "lib_gridTransform_67x51",
     "raster/10000", "plain_fwd_67x51", "raster/10000", "pt", 0.8),
    ("gridTransform vs plain Catmull-Rom, random 10k", "lib_gridTransform_67x51",
     "random/10000", "plain_fwd_67x51", "random/10000", "pt", 0.8),
]

EXTRA_RATIOS = [
    ("(a) raster 10k vs undistortPoints (0.25 px)", "lib_a_67x51", "raster/10000",
     "cv_undistort_eps025", "raster/10000", "pt"),
    ("(b) raster 10k vs perspectiveTransform + undistortPoints", "lib_b_67x51_1m",
     "raster/10000", "cv_persp_undistort", "raster/10000", "pt"),
    ("(d) face box call vs (b) face box call", "lib_d_35x27_3x3", "facebox/4",
     "lib_b_67x51_1m", "facebox/4", "call"),
    ("(c) one-point call vs perspectiveTransform + undistortPoints call", "lib_c_67x51_3x3",
     "raster/1", "cv_persp_undistort", "raster/1", "call"),
    ("(a) face box: share of the call spent before any point", "lib_a_67x51_count0",
     "facebox/4", "lib_a_67x51", "facebox/4", "call"),
    ("(a) raster 10k vs perspectiveTransform + undistortPoints", "lib_a_67x51",
     "raster/10000", "cv_persp_undistort", "raster/10000", "pt"),
]


# Columns of the condensed table: (heading, point set, per call or per point).
SUMMARY = [
    ("1 point, call", "raster/1", "call"),
    ("face box, call", "facebox/4", "call"),
    ("raster 100, /pt", "raster/100", "pt"),
    ("raster 10k, /pt", "raster/10000", "pt"),
    ("random 1k, /pt", "random/1000", "pt"),
    ("random 10k, /pt", "random/10000", "pt"),
]


def load_times(path):
    """name -> (cpu ns per call, error px, points outside) from the median aggregates."""
    times = {}
    if not path or not os.path.exists(path):
        return times
    with open(path) as f:
        data = json.load(f)
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            times[b.get("run_name", b["name"])] = ("error", b.get("error_message", ""))
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"])
        if b.get("run_type") != "aggregate" and name in times:
            continue  # a single run only counts when there are no repetitions
        times[name] = (b["cpu_time"] * scale[b.get("time_unit", "ns")], b.get("err_px"),
                       b.get("outside"))
    return times


TRIGGER = "desc: Trigger: Client Request: "


def load_counts(directory):
    """name -> instructions of the one counted call, from callgrind dumps."""
    counts = {}
    if not directory:
        return counts
    for path in glob.glob(os.path.join(directory, "callgrind.out.*")):
        name = None
        total = None
        with open(path, errors="replace") as f:
            for line in f:
                if line.startswith(TRIGGER):
                    name = line[len(TRIGGER):].strip()
                elif line.startswith("totals:"):
                    total = int(line.split()[1])
        if name and total is not None:
            counts[name] = total
    return counts


def points_of(name):
    return int(name.rsplit("/", 1)[1])


def fmt(value, digits=0):
    if value is None:
        return "-"
    if digits == 0:
        return f"{value:,.0f}"
    return f"{value:,.{digits}f}"


def case_names(names):
    order = []
    for n in names:
        case = n.split("/", 1)[0]
        if case not in order:
            order.append(case)
    return order


def print_table(lens, names, times, counts, markdown):
    rows = []
    for name in names:
        case, lens_key, point_set, count = name.split("/")
        if lens_key != lens:
            continue
        n = int(count)
        t = times.get(name)
        ir = counts.get(name)
        if t and t[0] == "error":
            rows.append([case, f"{point_set}/{count}", "ERROR: " + t[1], "", "", "", "", ""])
            continue
        ns = t[0] if t else None
        err = t[1] if t else None
        outside = t[2] if t else None
        if case.endswith("_count0"):
            n = None  # no point is mapped: a per-call figure only
            count = "0"
        rows.append([case, f"{point_set}/{count}", fmt(ns, 0),
                     fmt(ns / n if ns and n else None, 1), fmt(ir),
                     fmt(ir / n if ir is not None and n else None, 0),
                     fmt(err, 3) if err is not None else "-",
                     fmt(outside) if outside is not None else "-"])
    header = ["case", "points", "ns/call", "ns/pt", "Ir/call", "Ir/pt", "err px", "outside"]
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|" + "|".join(["---"] * 2 + ["---:"] * 6) + "|")
        for r in rows:
            print("| " + " | ".join(r) + " |")
    else:
        widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
        line = "  ".join(h.ljust(widths[i]) if i < 2 else h.rjust(widths[i])
                         for i, h in enumerate(header))
        print(line)
        print("-" * len(line))
        previous = None
        for r in rows:
            if previous is not None and r[0] != previous:
                print()
            previous = r[0]
            print("  ".join(str(c).ljust(widths[i]) if i < 2 else str(c).rjust(widths[i])
                            for i, c in enumerate(r)))


def print_summary(lens, names, times, counts):
    """One markdown row per case: instructions / nanoseconds for a few point sets."""
    cases = case_names([n for n in names if n.split("/")[1] == lens])
    print("| case | " + " | ".join(h for h, _, _ in SUMMARY) + " |")
    print("|---|" + "|".join(["---:"] * len(SUMMARY)) + "|")
    for case in cases:
        cells = []
        for _, point_set, per in SUMMARY:
            name = f"{case}/{lens}/{point_set}"
            if case.endswith("_count0"):
                name = f"{case}/{lens}/facebox/4"
                if point_set != "facebox/4":
                    cells.append("")
                    continue
            t = times.get(name)
            ir = counts.get(name)
            n = points_of(name) if per == "pt" else 1
            ns = t[0] / n if t and t[0] != "error" else None
            irv = ir / n if ir is not None else None
            cells.append(f"{fmt(irv)} / {fmt(ns, 1 if ns is not None and ns < 100 else 0)}"
                         if (irv is not None or ns is not None) else "-")
        print(f"| {case} | " + " | ".join(cells) + " |")


def ratio(values, lens, case_a, set_a, case_b, set_b, per):
    name_a = f"{case_a}/{lens}/{set_a}"
    name_b = f"{case_b}/{lens}/{set_b}"
    a = values.get(name_a)
    b = values.get(name_b)
    if isinstance(a, tuple):
        a = a[0] if a[0] != "error" else None
    if isinstance(b, tuple):
        b = b[0] if b[0] != "error" else None
    if a is None or b is None or b == 0:
        return None
    if per == "pt":
        a = a / points_of(name_a)
        b = b / points_of(name_b)
    return a / b


def print_targets(lenses, times, counts, markdown):
    header = ["ratio", "target"]
    for lens in lenses:
        header += [f"{lens} Ir", f"{lens} time"]
    header.append("met (Ir)")
    rows = []
    for label, ca, sa, cb, sb, per, limit in TARGETS:
        row = [label, f"<= {limit}x"]
        met = []
        for lens in lenses:
            ri = ratio(counts, lens, ca, sa, cb, sb, per)
            rt = ratio(times, lens, ca, sa, cb, sb, per)
            row += [fmt(ri, 2) + "x" if ri is not None else "-",
                    fmt(rt, 2) + "x" if rt is not None else "-"]
            if ri is not None:
                met.append(f"{lens}: {'yes' if ri <= limit else 'no'}")
        row.append(", ".join(met) if met else "-")
        rows.append(row)
    for label, ca, sa, cb, sb, per in EXTRA_RATIOS:
        row = [label, "(info)"]
        for lens in lenses:
            ri = ratio(counts, lens, ca, sa, cb, sb, per)
            rt = ratio(times, lens, ca, sa, cb, sb, per)
            row += [fmt(ri, 2) + "x" if ri is not None else "-",
                    fmt(rt, 2) + "x" if rt is not None else "-"]
        row.append("")
        rows.append(row)
    if markdown:
        print("| " + " | ".join(header) + " |")
        print("|---|---|" + "|".join(["---:"] * (len(header) - 3)) + "|---|")
        for r in rows:
            print("| " + " | ".join(r) + " |")
    else:
        widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
        print("  ".join(h.ljust(widths[i]) for i, h in enumerate(header)))
        print("-" * (sum(widths) + 2 * (len(widths) - 1)))
        for r in rows:
            print("  ".join(str(c).ljust(widths[i]) for i, c in enumerate(r)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--times", help="Google Benchmark JSON output")
    parser.add_argument("--counts", help="directory of callgrind dumps")
    parser.add_argument("--describe", help="output of compare_bench --describe")
    parser.add_argument("--markdown", action="store_true")
    parser.add_argument("--summary", action="store_true",
                        help="condensed markdown tables (instructions / ns) and the targets")
    args = parser.parse_args()

    times = load_times(args.times)
    counts = load_counts(args.counts)
    names = list(dict.fromkeys(list(times.keys()) + list(counts.keys())))
    if not names:
        print("no results", file=sys.stderr)
        return 1
    # The program's own order: cases and lenses as --describe lists them, then point sets.
    case_order, lens_order = [], []
    if args.describe and os.path.exists(args.describe):
        with open(args.describe) as f:
            for line in f:
                if line.startswith("case "):
                    case_order.append(line[5:].split(":", 1)[0])
                elif line.startswith("lens "):
                    lens_order.append(line[5:].split(":", 1)[0])
    set_order = ["raster", "random", "facebox"]

    def key(name):
        case, lens, point_set, count = name.split("/")
        return (case_order.index(case) if case in case_order else len(case_order), case,
                lens_order.index(lens) if lens in lens_order else len(lens_order), lens,
                set_order.index(point_set) if point_set in set_order else 9, int(count))

    names.sort(key=key)
    lenses = list(dict.fromkeys(n.split("/")[1] for n in names))

    if args.summary:
        for lens in lenses:
            print(f"\nlens {lens}: instructions / ns\n")
            print_summary(lens, names, times, counts)
        print()
        print_targets(lenses, times, counts, True)
        return 0

    if args.describe and os.path.exists(args.describe):
        with open(args.describe) as f:
            text = f.read().rstrip()
        print(f"```\n{text}\n```" if args.markdown else text)
    for lens in lenses:
        print(f"\n{'### ' if args.markdown else '== '}lens {lens}: ns = CPU time (median), "
              f"Ir = instructions (callgrind), err = check's largest deviation\n")
        print_table(lens, names, times, counts, args.markdown)
    print(f"\n{'### ' if args.markdown else '== '}target ratios (instructions decide; times "
          f"alongside)\n")
    print_targets(lenses, times, counts, args.markdown)
    return 0


if __name__ == "__main__":
    sys.exit(main())
