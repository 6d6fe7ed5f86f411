#!/usr/bin/env bash
# Prints the side-by-side comparison: time per call and per point (Google Benchmark, CPU
# time, median of repetitions) and instructions per call and per point (callgrind, one
# instrumented call), for every case, lens and point set, then the target ratios.
#
#   bash bench/compare/perf_table.sh [--markdown]
#
# Environment: BUILD_DIR (default build/perf), PERF_FILTER (regular expression over the
# case names, default all), PERF_REPETITIONS (default 7), PERF_MIN_TIME (seconds per
# repetition, default 0.05), PERF_CPU (pin the timing run to this CPU), PERF_OUT (keep the
# raw results in this directory instead of a temporary one).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${BUILD_DIR:-$root/build/perf}"
filter="${PERF_FILTER:-.}"
repetitions="${PERF_REPETITIONS:-7}"
min_time="${PERF_MIN_TIME:-0.05}"
markdown=()
if [[ "${1:-}" == "--markdown" ]]; then
    markdown=(--markdown)
fi

if [[ ! -f "$build/build.ninja" ]]; then
    (cd "$root" && cmake --preset bench -B "$build" >/dev/null)
fi
cmake --build "$build" --target compare_bench >/dev/null
bench="$build/bench/compare/compare_bench"

if [[ -n "${PERF_OUT:-}" ]]; then
    out="$PERF_OUT"
    mkdir -p "$out"
else
    out="$(mktemp -d)"
    trap 'rm -rf "$out"' EXIT
fi
rm -f "$out"/callgrind.out.* "$out"/times.json

"$bench" --describe >"$out/describe.txt"

pin=()
if [[ -n "${PERF_CPU:-}" ]]; then
    pin=(taskset -c "$PERF_CPU")
fi
echo "timing (repetitions $repetitions, min time ${min_time}s) ..." >&2
"${pin[@]}" "$bench" --benchmark_filter="$filter" \
    --benchmark_repetitions="$repetitions" --benchmark_report_aggregates_only=true \
    --benchmark_enable_random_interleaving=true \
    --benchmark_min_time="$min_time" --benchmark_format=json \
    --benchmark_out="$out/times.json" --benchmark_out_format=json >/dev/null

counts=()
if command -v valgrind >/dev/null; then
    echo "counting instructions under callgrind ..." >&2
    valgrind --tool=callgrind --instr-atstart=no \
        --callgrind-out-file="$out/callgrind.out.%p" \
        "$bench" --callgrind --filter="$filter" >"$out/counted.txt" 2>"$out/valgrind.log" || {
        grep -h '^SKIP' "$out/counted.txt" >&2 || true
        echo "some cases were not counted (see above)" >&2
    }
    counts=(--counts "$out")
else
    echo "valgrind not found: instruction counts left out" >&2
fi

python3 "$root/bench/compare/perf_table.py" --times "$out/times.json" "${counts[@]}" \
    --describe "$out/describe.txt" "${markdown[@]}"
