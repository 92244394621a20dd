#!/usr/bin/env bash
# Configures and builds the libFuzzer harnesses (clang 16, ASan, UBSan) in
# build/fuzz; the binaries land in build/fuzz/bin, one per fuzz/*.cpp.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/fuzz
jobs=${KELVO_JOBS:-$(nproc 2>/dev/null || echo 2)}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_FUZZ=ON \
  -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null
cmake --build "$build" -j "$jobs" --target kelvo-fuzz
