#!/usr/bin/env bash
# One libFuzzer target for LINKPATCH_FUZZ_SECONDS (45) seconds, the test fuzz.TARGET:
#   run_target.sh TARGET FUZZER WORK CORPUS
# Any finding fails it and leaves its input in WORK (the run's log: WORK/TARGET.log). A single
# allocation over 512 MiB counts as a finding: no input of a few kilobytes needs that much.
set -euo pipefail
target=$1 fuzzer=$2 work=$3 corpus=$4
seconds=${LINKPATCH_FUZZ_SECONDS:-45}
rm -rf "${work:?}/$target" && mkdir -p "$work/$target"
# The whole-run target flushes archives to disk; tmpfs keeps that quick.
scratch=${TMPDIR:-/tmp}
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch=/dev/shm
if ! TMPDIR="$scratch" "$fuzzer" -max_total_time="$seconds" \
    -timeout=20 -rss_limit_mb=2560 -malloc_limit_mb=512 -print_final_stats=1 \
    -artifact_prefix="$work/$target-" \
    "$work/$target" "$corpus" >"$work/$target.log" 2>&1; then
  tail -n 30 "$work/$target.log" >&2
  printf '== %s\n' "fuzz target $target failed; its input is in $work (log $work/$target.log)" >&2
  exit 1
fi
printf '== %s\n' "fuzz $target: $(grep -o 'number_of_executed_units: [0-9]*' "$work/$target.log")"
