#!/usr/bin/env bash
# Line and branch coverage of the library code reached by the fuzz corpora: builds the
# replay programs with Clang's source-based coverage, replays the committed seeds (and the
# corpus directories given) and prints the coverage of zaniqutils/, system/ and diagnostics/.
#
#   bash fuzz/coverage.sh [corpus-root...]
#
# A corpus root holds one directory per target, as fuzz/run.sh leaves them in
# build/fuzz/corpus; without one only fuzz/corpus (the committed seeds) is replayed. The
# merged profile stays in build/coverage/replay.profdata; the last lines printed show how
# to list the lines and branches that were not reached.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZANIQ_COVERAGE_BUILD_DIR:-$root/build/coverage}
profdata=${LLVM_PROFDATA:-llvm-profdata}
cov=${LLVM_COV:-llvm-cov}
corpora=("$root/fuzz/corpus" "$@")
for corpus in "$@"; do
    if [[ ! -d $corpus ]]; then
        echo "coverage.sh: $corpus: not a directory" >&2
        exit 2
    fi
done

targets=()
for source in "$root"/fuzz/*_fuzzer.cpp; do
    targets+=("$(basename "$source" _fuzzer.cpp)")
done

# Tests on (the replay programs belong to a testing build), the rest of the desk code off.
flags="-fprofile-instr-generate -fcoverage-mapping"
cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fprofile-instr-generate" \
    -DCMAKE_SHARED_LINKER_FLAGS="-fprofile-instr-generate" \
    -DZANIQ_BUILD_TESTS=ON -DZANIQ_BUILD_TOOLS=OFF -DZANIQ_PYTHON=OFF -DZANIQ_FUZZ=OFF \
    -DZANIQ_WERROR=ON >/dev/null
cmake --build "$build" --target "${targets[@]/#/replay_}" >/dev/null

profiles=$build/profiles
rm -rf "$profiles"
mkdir -p "$profiles"
objects=()
for name in "${targets[@]}"; do
    inputs=()
    for corpus in "${corpora[@]}"; do
        if [[ -d $corpus/$name ]]; then
            inputs+=("$corpus/$name")
        fi
    done
    if [[ ${#inputs[@]} -eq 0 ]]; then
        continue
    fi
    # An input that breaks an invariant aborts the replay, and the script with it.
    replayed=$(LLVM_PROFILE_FILE="$profiles/$name.profraw" \
        "$build/fuzz/replay_$name" "${inputs[@]}" | tail -n 1)
    echo "== $name: $replayed"
    objects+=("$build/fuzz/replay_$name")
done
"$profdata" merge -sparse -o "$build/replay.profdata" "$profiles"/*.profraw

# llvm-cov takes the first program as its argument and the others as -object.
cov_args=(-instr-profile="$build/replay.profdata" "${objects[0]}")
for object in "${objects[@]:1}"; do
    cov_args+=(-object "$object")
done

# TOTAL line of `llvm-cov report`: lines and branches as covered/count (percent).
# Functions that some programs never call carry no profile there; llvm-cov warns about
# each such program, which says nothing about the coverage.
report() {
    "$cov" report "${cov_args[@]}" "$@" 2> >(grep -v 'functions have mismatched data' >&2)
}
summary() {
    report "$@" | awk '$1 == "TOTAL" {
        printf "lines %6d/%-6d %6s   branches %6d/%-6d %6s\n", $8 - $9, $8, $10, \
            $11 - $12, $11, $13 }'
}

echo
report "$root/zaniqutils" "$root/system" "$root/diagnostics" |
    sed "s|$root/||"
echo
for dir in zaniqutils system diagnostics; do
    printf '%-12s %s\n' "$dir/" "$(summary "$root/$dir")"
done
printf '%-12s %s\n' "all three" "$(summary "$root/zaniqutils" "$root/system" "$root/diagnostics")"
echo
echo "Unreached lines and branches of a file:"
echo "  $cov show -show-branches=count -show-line-counts-or-regions \\"
echo "    ${cov_args[*]} FILE"
