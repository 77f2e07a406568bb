#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the library's
# tests under ThreadSanitizer and under AddressSanitizer + UBSan.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
bash scripts/build.sh build-tsan -DKANATON_SANITIZE=thread -DKANATON_BUILD_APP=OFF -DKANATON_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 600 -L library)

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash scripts/build.sh build-asan -DKANATON_SANITIZE=address -DKANATON_BUILD_APP=OFF -DKANATON_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600 -L library)
