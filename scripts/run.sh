#!/usr/bin/env bash
# Builds kanaton alone (no tests, no benchmarks, in a build folder of its
# own) and starts it in the current directory, where it looks for
# sample.ktp. Installs only what building and running it needs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" run
cmake -S "$root" -B "$root/build-run" -DKANATON_BUILD_TESTS=OFF -DKANATON_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-run" -j"$(nproc)" --target kanaton
exec "$root/build-run/kanaton/kanaton"
