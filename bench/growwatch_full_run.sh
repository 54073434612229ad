#!/usr/bin/env bash
# Runs growwatch with no limit until it stops appending on its own, and tells
# how many rows it reached, how long that took, its peak resident memory and
# the lowest MemAvailable seen meanwhile, also as a share of MemTotal. Uses
# most of the machine's memory for a while. With OUT, growwatch's output is
# kept there, for the growth reports of the same run.
# usage: growwatch_full_run.sh [PROGRAM [OUT]]
set -euo pipefail
program=${1:-build/release/growwatch/growwatch}
out=${2:-/dev/null}
err=$(mktemp)
"$program" >"$out" 2>"$err" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$err"' EXIT
# Read with the shell's own read, every 10 ms, and wait with its read on a
# pipe that stays empty, opened for writing too: a command started for each
# reading would take memory itself.
exec {never}<> <(:)
pause() { read -r -t 0.01 -u "$never" || true; }
meminfo() {
  local key value _
  while read -r key value _; do
    [[ $key == "$1:" ]] && { echo "$value"; return; }
  done </proc/meminfo
}
total=$(meminfo MemTotal)
lowest=$(meminfo MemAvailable)
start=$EPOCHREALTIME
watch_memory() {
  local key value _
  while read -r key value _; do
    [[ $key == MemAvailable: ]] && { ((value < lowest)) && lowest=$value; break; }
  done </proc/meminfo
  return 0
}
until [[ -s $err ]] || ! kill -0 "$pid" 2>/dev/null; do
  watch_memory
  pause
done
if [[ ! -s $err ]]; then
  status=0
  wait "$pid" || status=$?
  ((status > 128)) && how="killed by signal $((status - 128)), as the out-of-memory killer ends a process" ||
    how="status $status"
  echo "growwatch_full_run.sh: $program ended without a word on standard error ($how)" >&2
  exit 1
fi
stopped=$EPOCHREALTIME
# The observer goes on; memory may still move a little after the stop.
for _ in {1..100}; do
  watch_memory
  pause
done
echo "stopped after $(awk "BEGIN {printf \"%.1f\", $stopped - $start}") s: $(cat "$err")"
grep VmHWM /proc/$pid/status
echo "lowest MemAvailable: $lowest kB of $total kB" \
  "($(awk "BEGIN {printf \"%.2f\", 100 * $lowest / $total}") %, $((lowest - total / 8)) kB above an eighth)"
