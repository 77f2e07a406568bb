#!/usr/bin/env bash
# Builds kanaton and starts it in the current directory (where it looks for
# sample.ktp).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh"
cmake -S "$root" -B "$root/build" >/dev/null
cmake --build "$root/build" -j"$(nproc)" --target kanaton
exec "$root/build/kanaton/kanaton"
