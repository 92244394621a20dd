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

# Open kelvo's window on the demo save. Without a display, run the
# off-screen mode instead and print the picture's path.
save="$game/games/DEMO.GAM"
echo
status=0
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  picture="$build/demo-screenshot.png"
  echo "no display (neither DISPLAY nor WAYLAND_DISPLAY is set): running the off-screen mode instead"
  echo "running: kelvo --game-dir $game --screenshot $picture --screen game $save"
  "$build/vesk-game/kelvo" --game-dir "$game" --screenshot "$picture" --screen game "$save" || status=$?
  if [[ $status -eq 0 ]]; then echo "picture written to $picture"; fi
else
  echo "running: kelvo --game-dir $game $save"
  "$build/vesk-game/kelvo" --game-dir "$game" "$save" || status=$?
fi
echo "kelvo ended with status $status"
