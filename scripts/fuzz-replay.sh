#!/usr/bin/env bash
# Replays every stored corpus once through its fuzz binary (no new
# fuzzing): an input that once made a harness fail must pass now.
set -euo pipefail
cd "$(dirname "$0")/.."

bin=build/fuzz/bin
mkdir -p build/fuzz/logs
status=0
for dir in fuzz/corpus/*/; do
  h=$(basename "$dir")
  if [ ! -x "$bin/$h" ]; then
    echo "fuzz/corpus/$h has no harness" >&2
    status=1
    continue
  fi
  if find "$dir" -type f -print0 | xargs -0 -r "$bin/$h" -timeout=5 -rss_limit_mb=2048 \
    >"build/fuzz/logs/$h.replay.log" 2>&1; then
    echo "replay $h: $(find "$dir" -type f | wc -l) inputs passed"
  else
    echo "replay $h FAILED:" >&2
    tail -40 "build/fuzz/logs/$h.replay.log" >&2
    status=1
  fi
done
exit $status
