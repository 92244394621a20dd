#!/usr/bin/env bash
# Runs every off-screen command that README.md and docs/ui.md show, as
# written, with the environment the README's off-screen section sets up:
# `kelvo` on the PATH, the game folder in VESK_DIR and `game`, a fresh saves
# folder in KELVO_SAVES. Commands of one block run in order, so a block may
# open the save an earlier line wrote.
# Usage: scripts/doc-commands.sh KELVO GAME_DIR
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
kelvo="$(realpath "$1")"
game_dir="$(realpath "$2")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/run"
ln -s "$kelvo" "$work/bin/kelvo"

failures=0
count=0
for doc in README.md docs/ui.md; do
  block=0
  in_block=0
  while IFS= read -r line; do
    if [[ "$line" == '```'* ]]; then
      in_block=$((1 - in_block))
      block=$((block + 1))
      continue
    fi
    [[ $in_block -eq 1 && "$line" == kelvo\ * && "$line" == *--screenshot* ]] || continue
    count=$((count + 1))
    saves="$work/saves-${doc//\//-}-$block"
    mkdir -p "$saves"
    output=$(cd "$work/run" && env PATH="$work/bin:$PATH" VESK_DIR="$game_dir" game="$game_dir" \
      KELVO_SAVES="$saves" KELVO_CONFIG="$work/config.toml" bash -c "$line" 2>&1)
    status=$?
    if [[ $status -ne 0 ]]; then
      failures=$((failures + 1))
      echo "FAILED ($doc, status $status): $line"
      echo "$output" | tail -5 | sed 's/^/    /'
    fi
  done < "$root/$doc"
done
echo "$count documented commands, $failures failed"
[[ $count -gt 0 && $failures -eq 0 ]]
