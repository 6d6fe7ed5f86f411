#!/usr/bin/env bash
# Builds the concurrency test with ThreadSanitizer and runs it; any report fails.
#
#   bash fuzz/tsan.sh
#
# Uses Clang (build/tsan); set ZANIQ_TSAN_CXX=g++ to use GCC instead.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${ZANIQ_TSAN_BUILD_DIR:-$root/build/tsan}
cxx=${ZANIQ_TSAN_CXX:-clang++}
case "$cxx" in
    g++*) cc=gcc ;;
    *) cc=clang ;;
esac

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZANIQ_SANITIZE=thread -DZANIQ_WERROR=ON \
    -DZANIQ_BUILD_TOOLS=OFF -DZANIQ_BUILD_TESTS=ON >/dev/null
cmake --build "$build" --target concurrency_test

export TSAN_OPTIONS=${TSAN_OPTIONS:-halt_on_error=1:second_deadlock_stack=1:exitcode=66}
test_binary="$build/tests/concurrency_test"
# ThreadSanitizer of older toolchains cannot map its shadow memory under the high mmap
# randomisation of newer kernels; without address randomisation it always can.
if "$test_binary" --gtest_list_tests >/dev/null 2>&1; then
    "$test_binary"
elif command -v setarch >/dev/null; then
    setarch "$(uname -m)" -R "$test_binary"
else
    "$test_binary"
fi
echo "== ThreadSanitizer: no reports"
