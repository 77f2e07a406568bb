#!/usr/bin/env bash
# Builds everything and runs every test: the normal build, then the library's
# tests under ThreadSanitizer, then every test under AddressSanitizer + UBSan
# with leak detection (the code-page and text-file code, kanaton's logic, its
# window tests on the offscreen platform, and the real program, built with
# the sanitizers, under Xvfb).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
bash scripts/setup.sh test
# Where every test must run (CI, whose machine has every component), a test
# whose component is missing fails instead of skipping.
if [ "${CI:-}" = true ]; then export KANATON_REQUIRE_ALL_TESTS=1; fi
jobs=$(nproc)

bash scripts/build.sh build
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600)

# ThreadSanitizer covers tonekey and its ALSA and timer layer. Qt is not built
# with it, so Qt's own threads (its thread pool, D-Bus) give false reports in
# the window tests; those run under the other sanitizers only.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/scripts/tsan.supp"
bash scripts/build.sh build-tsan -DKANATON_SANITIZE=thread -DKANATON_BUILD_APP=OFF -DKANATON_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-tsan && ctest --output-on-failure -j"$jobs" --timeout 600 -L library)

# The options hold for the build as well: it runs each test program to list
# its tests. A leak ends a test program (and the real program under Xvfb)
# with a failure.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
bash scripts/build.sh build-asan -DKANATON_SANITIZE=address -DKANATON_BUILD_APP=ON -DKANATON_BUILD_BENCH=OFF -DCMAKE_BUILD_TYPE=Debug
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600)
