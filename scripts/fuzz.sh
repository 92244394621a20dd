#!/usr/bin/env bash
# Builds the fuzz binaries and runs a campaign: every harness named (all of
# them by default) for SECONDS each (default 60), in parallel over the cores
# (KELVO_FUZZ_JOBS to change). Each harness starts from its stored corpus in
# fuzz/corpus/<harness>/ and grows a working copy in build/fuzz/corpus/;
# reproducers of findings land in build/fuzz/findings/<harness>/. With
# KELVO_FUZZ_MERGE=1 the new inputs are merged (minimised) back into the
# stored corpora afterwards. KELVO_FUZZ_RUNS=N also ends a harness after N
# executions, whichever comes first (a full campaign: 10 million runs, at
# most an hour each).
#
#   scripts/fuzz.sh [SECONDS] [HARNESS...]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
shift || true
scripts/install-deps.sh
scripts/fuzz-build.sh >/dev/null

bin=build/fuzz/bin
if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  mapfile -t harnesses < <(ls "$bin")
fi
for h in "${harnesses[@]}"; do
  [ -x "$bin/$h" ] || { echo "no harness named $h (see fuzz/)" >&2; exit 2; }
done

run_one() {
  local h=$1 seconds=$2
  local work=build/fuzz/corpus/$h findings=build/fuzz/findings/$h
  mkdir -p "$work" "$findings" build/fuzz/logs
  [ -d "fuzz/corpus/$h" ] && cp -n fuzz/corpus/"$h"/* "$work"/ 2>/dev/null || true
  local runs=()
  [ -n "${KELVO_FUZZ_RUNS:-}" ] && runs=(-runs="$KELVO_FUZZ_RUNS")
  "build/fuzz/bin/$h" -max_total_time="$seconds" "${runs[@]}" -timeout=5 -rss_limit_mb=2048 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$work" >"build/fuzz/logs/$h.log" 2>&1 || true
}
export -f run_one
jobs=${KELVO_FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
printf '%s\n' "${harnesses[@]}" | xargs -P "$jobs" -I{} bash -c 'run_one "$1" "$2"' _ {} "$seconds"

if [ "${KELVO_FUZZ_MERGE:-0}" = 1 ]; then
  for h in "${harnesses[@]}"; do
    mkdir -p "fuzz/corpus/$h"
    "$bin/$h" -merge=1 -timeout=5 -rss_limit_mb=2048 "fuzz/corpus/$h" "build/fuzz/corpus/$h" \
      >"build/fuzz/logs/$h.merge.log" 2>&1
  done
fi

status=0
printf '%-20s %14s %8s %9s\n' harness executions corpus findings
for h in "${harnesses[@]}"; do
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "build/fuzz/logs/$h.log" | tail -1)
  corpus=$(find "build/fuzz/corpus/$h" -type f | wc -l)
  found=$(find "build/fuzz/findings/$h" -type f | wc -l)
  [ "$found" -eq 0 ] || status=1
  printf '%-20s %14s %8s %9s\n' "$h" "${execs:-?}" "$corpus" "$found"
done
[ $status -eq 0 ] || echo "findings: reproducers under build/fuzz/findings/, logs under build/fuzz/logs/"
exit $status
