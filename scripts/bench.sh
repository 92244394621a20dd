#!/usr/bin/env bash
# Builds without sanitizers and runs the benchmarks; extra arguments go to
# every benchmark binary (for example --benchmark_filter=qba).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/bench
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_SANITIZE=OFF -DKELVO_TESTS=OFF -DKELVO_BENCH=ON
cmake --build "$build" -j "$jobs"
for b in "$build"/bench/kelvo-bench-*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" "$@"
done
