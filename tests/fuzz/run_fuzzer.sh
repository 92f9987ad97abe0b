#!/usr/bin/env bash
# Runs one libFuzzer target for a bounded time from the seed corpus kept in
# the repository. New inputs go to a fresh folder, never into the seeds; a
# crashing input is kept beside it for reproduction:
#   <fuzzer> <work>/crash-...
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: $0 FUZZER SEED_DIR SECONDS WORK_DIR" >&2
  exit 2
fi
fuzzer=$1 seeds=$2 seconds=$3 work=$4

rm -rf "$work"
mkdir -p "$work/corpus"
cd "$work"
# -timeout: one input may take at most this long (the link's waits cost
# nothing under the fast clock, so a slow input is a hang).
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$work/" -print_final_stats=1 "$work/corpus" "$seeds" || status=$?
if [ "$status" -eq 0 ]; then
  cd / && rm -rf "$work"
else
  echo "fuzzer failed (status $status); inputs kept in $work" >&2
fi
exit "$status"
