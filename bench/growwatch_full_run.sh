#!/usr/bin/env bash
# Runs growwatch with no limit until it stops appending on its own, and tells
# how many rows it reached, its peak resident memory and the lowest
# MemAvailable seen meanwhile. Uses most of the machine's memory for a while.
set -euo pipefail
program=${1:-build/release/growwatch/growwatch}
err=$(mktemp)
"$program" >/dev/null 2>"$err" &
pid=$!
trap 'kill $pid 2>/dev/null || true; rm -f "$err"' EXIT
lowest=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
start=$SECONDS
until [[ -s $err ]]; do
  available=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
  ((available < lowest)) && lowest=$available
  sleep 0.1
done
sleep 1
echo "stopped after $((SECONDS - start)) s: $(cat "$err")"
grep VmHWM /proc/$pid/status
echo "lowest MemAvailable: $lowest kB of $(awk '/MemTotal/ {print $2}' /proc/meminfo) kB"
