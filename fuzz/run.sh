#!/usr/bin/env bash
# Builds the fuzz targets with Clang (libFuzzer, AddressSanitizer, UndefinedBehaviorSanitizer)
# and runs each for a bounded time, one job each.
#
#   bash fuzz/run.sh [seconds-per-target] [target...]
#
# Default: 60 seconds for every target under fuzz/. The committed seeds in fuzz/corpus/<name>
# are replayed first; new inputs the fuzzer keeps go to build/fuzz/corpus/<name>, findings to
# build/fuzz/artifacts/<name>/. Fails (exit 1) on any finding or build error.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
seconds=${1:-60}
shift || true
build=${ZANIQ_FUZZ_BUILD_DIR:-$root/build/fuzz}

if [[ $# -gt 0 ]]; then
    targets=("$@")
else
    targets=()
    for source in "$root"/fuzz/*_fuzzer.cpp; do
        name=$(basename "$source" _fuzzer.cpp)
        targets+=("$name")
    done
fi

cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DZANIQ_SANITIZE=fuzzer-no-link,address,undefined \
    -DZANIQ_BUILD_TESTS=OFF -DZANIQ_BUILD_TOOLS=OFF -DZANIQ_FUZZ=ON -DZANIQ_WERROR=ON >/dev/null

build_targets=()
for name in "${targets[@]}"; do
    build_targets+=("fuzz_$name" "replay_$name")
done
cmake --build "$build" --target "${build_targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

# Maximum input length per target: the record-based target needs a whole record.
max_len() {
    case "$1" in
        warps_for_points) echo 28432 ;;
        *) echo 8192 ;;
    esac
}

failed=()
summary=()
for name in "${targets[@]}"; do
    seeds="$root/fuzz/corpus/$name"
    work="$build/corpus/$name"
    artifacts="$build/artifacts/$name"
    log="$build/logs/$name.log"
    mkdir -p "$work" "$artifacts" "$(dirname "$log")"

    echo "== $name: replaying $(ls "$seeds" | wc -l) committed inputs"
    if ! "$build/fuzz/replay_$name" "$seeds"; then
        failed+=("$name (replay of committed corpus)")
        continue
    fi

    echo "== $name: fuzzing for ${seconds}s"
    status=0
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -print_final_stats=1 -timeout=30 \
        -rss_limit_mb=2560 -max_len="$(max_len "$name")" -artifact_prefix="$artifacts/" \
        "$work" "$seeds" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    cov=$(grep -o 'cov: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
    ft=$(grep -o 'ft: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
    corp=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | awk '{print $2}')
    summary+=("$(printf '%-18s %12s execs  cov %6s  ft %7s  corpus %5s' "$name" \
        "${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}")")
    if [[ $status -ne 0 ]]; then
        failed+=("$name (exit $status, see $log and $artifacts)")
        grep -E 'ERROR|runtime error|fuzz invariant|guard zone|Test unit written' "$log" | head -n 20 || true
    fi
done

echo
echo "== fuzzing summary (${seconds}s per target)"
for line in "${summary[@]}"; do
    echo "$line"
done
if [[ ${#failed[@]} -ne 0 ]]; then
    echo "== FINDINGS:"
    printf '  %s\n' "${failed[@]}"
    exit 1
fi
echo "== no findings"
