#!/usr/bin/env bash
# Runs growwatch with no limit until it stops appending on its own, and tells
# how many rows it reached, how long that took, its peak resident memory and
# the lowest MemAvailable seen meanwhile, also as a share of MemTotal. Uses
# most of the machine's memory for a while.
set -euo pipefail
program=${1:-build/release/growwatch/growwatch}
err=$(mktemp)
"$program" >/dev/null 2>"$err" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$err"' EXIT
total=$(awk '/MemTotal/ {print $2}' /proc/meminfo)
lowest=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
start=$(date +%s.%N)
watch_memory() {
  local available
  available=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
  ((available < lowest)) && lowest=$available
  return 0
}
until [[ -s $err ]] || ! kill -0 "$pid" 2>/dev/null; do
  watch_memory
  sleep 0.1
done
if [[ ! -s $err ]]; then
  status=0
  wait "$pid" || status=$?
  ((status > 128)) && how="killed by signal $((status - 128)), as the out-of-memory killer ends a process" ||
    how="status $status"
  echo "growwatch_full_run.sh: $program ended without a word on standard error ($how)" >&2
  exit 1
fi
stopped=$(date +%s.%N)
# The observer goes on; memory may still move a little after the stop.
for _ in $(seq 10); do
  watch_memory
  sleep 0.1
done
echo "stopped after $(awk "BEGIN {printf \"%.1f\", $stopped - $start}") s: $(cat "$err")"
grep VmHWM /proc/$pid/status
echo "lowest MemAvailable: $lowest kB of $total kB ($(awk "BEGIN {printf \"%.1f\", 100 * $lowest / $total}") %)"
