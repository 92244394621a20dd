#!/usr/bin/env bash
# Installs what is missing, builds, writes the synthetic game folder to
# build/demo-game, shows it, and starts kelvo on it.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

build=build/release
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELVO_TESTS=OFF
cmake --build "$build" -j "$jobs" --target kelvo-mkgame kelvo

game=build/demo-game
rm -rf "$game"
"$build/tools/make-game/kelvo-mkgame" "$game"
echo "synthetic game folder written to $game:"
(cd "$game" && find . -type f -printf '%10s  %P\n' | sort -k2)

# Start kelvo on it. The window is not built yet, so it stops after start-up
# and says so.
echo
echo "running: kelvo --game-dir $game"
status=0
"$build/vesk-game/kelvo" --game-dir "$game" || status=$?
echo "kelvo ended with status $status"
