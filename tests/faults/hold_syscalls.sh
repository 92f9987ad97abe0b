#!/usr/bin/env bash
# Runs faults_hold_steps under strace and fails if any system call was made
# between its two markers, that is by a hold step.
#   hold_syscalls.sh STRACE HOLD_STEPS
set -uo pipefail
strace=$1 program=$2
trace=$(mktemp "${TMPDIR:-/tmp}/gyrotap-hold-strace-XXXXXX")
trap 'rm -f "$trace"' EXIT

"$strace" -f -o "$trace" "$program" 100000
status=$?
if [ "$status" -ne 0 ]; then
  echo "faults_hold_steps failed with status $status" >&2
  exit 1
fi
begin=$(grep -n 'write(2, "holds begin' "$trace" | head -1 | cut -d: -f1)
end=$(grep -n 'write(2, "holds end' "$trace" | head -1 | cut -d: -f1)
if [ -z "$begin" ] || [ -z "$end" ]; then
  echo "markers not found in the trace" >&2
  exit 1
fi
if [ $((end - begin)) -ne 1 ]; then
  echo "system calls made by 100000 hold steps: $((end - begin - 1)), the first:" >&2
  sed -n "$((begin + 1)),$((end - 1))p" "$trace" | head -20 >&2
  exit 1
fi
echo "100000 hold steps, no system call"
