#!/usr/bin/env bash
# Where the counted calls spend their instructions, step by step: counts the cases chosen
# by a regular expression under callgrind with instruction-level positions, in a build with
# debug information (same -O3 code: -g changes no instruction), and prints each call's
# breakdown (cg_breakdown.py). The dumps stay in the output directory for callgrind_annotate.
#
#   bash bench/compare/perf_profile.sh ['^lib_a_67x51/phone/(raster/10000|facebox)']
#
# Environment: PROFILE_BUILD_DIR (default build/perf-prof), PROFILE_FLAGS (extra compiler
# flags for that build, default -g; for example "-g -mfma" to see the code with inline fused
# multiply-adds), PROFILE_OUT (default a temporary directory, kept).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${PROFILE_BUILD_DIR:-$root/build/perf-prof}"
flags="${PROFILE_FLAGS:--g}"
filter="${1:-^lib_a_67x51/phone/(raster/10000|random/10000|facebox/4)}"
out="${PROFILE_OUT:-$(mktemp -d)}"
mkdir -p "$out"
rm -f "$out"/callgrind.out.*

if [[ ! -f "$build/build.ninja" ]]; then
    (cd "$root" && cmake --preset bench -B "$build" "-DCMAKE_CXX_FLAGS=$flags" >/dev/null)
fi
cmake --build "$build" --target compare_bench >/dev/null
valgrind --tool=callgrind --instr-atstart=no --dump-instr=yes \
    --callgrind-out-file="$out/callgrind.out.%p" \
    "$build/bench/compare/compare_bench" --callgrind --filter="$filter" >"$out/counted.txt" \
    2>"$out/valgrind.log"
python3 "$root/bench/compare/cg_breakdown.py" $(ls "$out"/callgrind.out.*.* | sort -t. -k4 -n)
echo "dumps: $out" >&2
