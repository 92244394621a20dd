#!/usr/bin/env bash
# Installs what is missing, configures, builds and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

# Every C++ source follows .clang-format; a difference fails the run before the build.
git ls-files -z '*.cpp' '*.hpp' | xargs -0 clang-format --dry-run --Werror

build=${KELVO_BUILD_DIR:-build/test}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVO_SANITIZE=ON -DKELVO_TESTS=ON
cmake --build "$build" -j "$jobs"
# Death tests fork; keep the sanitizers' own reports readable.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
# Leaks that lie wholly in the system's GPU driver stack are not ours to mend.
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/scripts/lsan-suppressions.txt}
# The tests include one replay of every stored fuzz corpus (FuzzReplay.*),
# through the harnesses built into this build: no new fuzzing, so the run
# stays deterministic, and no second compiler pass over the tree.
(cd "$build" && ctest --output-on-failure -j "$jobs")
