#!/usr/bin/env bash
# many_at_once.sh [--cgroup MIB] PROGRAM COPIES: starts COPIES copies of
# PROGRAM, growwatch or fillwatch, at the same moment, their output to
# /dev/null, as a class runs them on one machine, and tells how they ended:
# growwatch stopped with its message; fillwatch sized (its observer started)
# or refused with its message. MemAvailable is read every 50 ms meanwhile,
# and the lowest told, also as a share of MemTotal; should it fall below
# 1.5 GiB, the copies are ended at once. The copies are ended once every one
# has come so far and 2 s more have passed. With --cgroup, they run in a
# memory cgroup v1 of MIB made for the run below this shell's own (root
# only), whose lowest free memory, peak, failcnt and out-of-memory kills are
# told too; it is removed after. Ends with 1 where a copy ended otherwise,
# the kernel killed for memory or the watcher ended them. Uses most of the
# machine's memory for a while: run it with nothing else big running.
set -euo pipefail
cgroup_mib=""
if [[ ${1-} == --cgroup ]]; then
  cgroup_mib=${2:?usage: many_at_once.sh [--cgroup MIB] PROGRAM COPIES}
  shift 2
fi
[[ $# == 2 ]] || { echo "usage: many_at_once.sh [--cgroup MIB] PROGRAM COPIES" >&2; exit 2; }
program=$1 copies=$2
kind=$(basename "$program")
[[ $kind == growwatch || $kind == fillwatch ]] ||
  { echo "many_at_once.sh: PROGRAM is growwatch or fillwatch, not $program" >&2; exit 2; }
[[ -x $program ]] || { echo "many_at_once.sh: no program at $program" >&2; exit 2; }

work=$(mktemp -d)
group=""
pids=()
cleanup() {
  if ((${#pids[@]})); then kill -KILL "${pids[@]}" 2>/dev/null || true; fi
  wait 2>/dev/null || true
  if [[ -n $group && -f $group/cgroup.procs ]]; then
    while [[ -n $(<"$group/cgroup.procs") ]]; do read -r -t 0.1 -u "$never" || true; done
    rmdir "$group"
  fi
  if [[ -d $work && -f $work/.many_at_once ]]; then rm -rf -- "$work"; fi
}
exec {never}<> <(:)
trap cleanup EXIT
touch "$work/.many_at_once"

if [[ -n $cgroup_mib ]]; then
  own=$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}://p' /proc/self/cgroup)
  # The mount of the whole memory hierarchy: its root is /.
  mount=$(awk '{ for (i = 7; $i != "-" && i < NF; i++) {} }
    $(i + 1) == "cgroup" && $(i + 3) ~ /(^|,)memory(,|$)/ && $4 == "/" { print $5; exit }' /proc/self/mountinfo)
  [[ -n $own && -n $mount ]] || { echo "many_at_once.sh: no memory cgroup v1 here" >&2; exit 1; }
  group=$(mktemp -d "$mount${own%/}/many_at_once.XXXXXX")
  echo $((cgroup_mib << 20)) >"$group/memory.limit_in_bytes"
fi

# The kernel's own count of the out-of-memory kills on the machine.
oom_kills() {
  local key value
  while read -r key value; do [[ $key == oom_kill ]] && { echo "$value"; return; }; done </proc/vmstat
  echo 0
}
# Sets `available` and `total`, in kB, with the shell's own read: a command
# started at each reading would take memory itself.
read_meminfo() {
  local key value _
  while read -r key value _; do
    case $key in
      MemTotal:) total=$value ;;
      MemAvailable:) available=$value; return ;;
    esac
  done </proc/meminfo
}
# Sets `state` and `threads` of process $1; state is empty where it is gone.
read_status() {
  local key value _
  state="" threads=0
  [[ -r /proc/$1/status ]] || return 0
  while read -r key value _; do
    case $key in
      State:) state=$value ;;
      Threads:) threads=$value; return ;;
    esac
  done </proc/$1/status 2>/dev/null || true
}
# Whether copy $1 has come to its end or its event: a line on standard
# error (a stop or a refusal), or, for fillwatch, its observer's thread.
arrived() {
  read_status "${pids[$1]}"
  [[ -s $work/err$1 || -z $state || $state == Z || ($kind == fillwatch && $threads -ge 2) ]]
}

oom_before=$(oom_kills)
read_meminfo
lowest=$available
lowest_free=""
floor=$((1536 * 1024))
# Every copy waits for the gate, then all start at once.
for ((i = 0; i < copies; i++)); do
  sh -c 'until [ -e "$1" ]; do :; done
    [ -z "$2" ] || echo $$ >"$2/cgroup.procs" || exit 125
    exec "$3"' copy "$work/gate" "$group" "$program" >/dev/null 2>"$work/err$i" &
  pids+=($!)
done
touch "$work/gate"
start=$EPOCHREALTIME
watcher=""
watch() {
  read_meminfo
  ((available < lowest)) && lowest=$available
  if [[ -n $group ]]; then
    local usage
    usage=$(<"$group/memory.usage_in_bytes")
    if [[ -z $lowest_free ]] || (((cgroup_mib << 20) - usage < lowest_free)); then
      lowest_free=$(((cgroup_mib << 20) - usage))
    fi
  fi
  if ((available < floor)) && [[ -z $watcher ]]; then
    kill -KILL "${pids[@]}" 2>/dev/null || true
    watcher="the watcher ended them at $((available >> 10)) MiB available; "
  fi
  return 0
}
while [[ -z $watcher ]]; do
  watch
  all=yes
  for ((i = 0; i < copies; i++)); do arrived "$i" || { all=""; break; }; done
  [[ -z $all ]] || break
  read -r -t 0.05 -u "$never" || true
done
came=$(awk "BEGIN {printf \"%.1f\", $EPOCHREALTIME - $start}")
for _ in {1..40}; do
  [[ -z $watcher ]] || break
  watch
  read -r -t 0.05 -u "$never" || true
done

stopped=0 sized=0 refused=0 while_sizing=0 others=0 example=$(<"$work/err0")
for ((i = 0; i < copies; i++)); do
  read_status "${pids[$i]}"
  err=$(<"$work/err$i")
  if [[ -n $state && $state != Z ]]; then
    if [[ $kind == growwatch && $err == "growwatch: stopped appending at "* ]]; then
      stopped=$((stopped + 1))
    elif [[ $kind == fillwatch && -z $err && $threads -ge 2 ]]; then
      sized=$((sized + 1))
    else
      others=$((others + 1))
    fi
    continue
  fi
  status=0
  wait "${pids[$i]}" || status=$?
  if [[ $kind == fillwatch && $status == 1 && $err == "fillwatch: cannot size the table: "* ]]; then
    refused=$((refused + 1))
    if [[ $err == *"memory ran short while it sized"* ]]; then
      while_sizing=$((while_sizing + 1))
      example=$err
    fi
  else
    others=$((others + 1))
    echo "many_at_once.sh: copy $i ended with status $status: $err" >&2
  fi
done
[[ -z $example ]] || echo "  e.g. $example"

if [[ $kind == growwatch ]]; then
  ended="$stopped stopped with their message"
else
  ended="$sized sized, $refused refused with their message ($while_sizing while sizing)"
fi
((others == 0)) || ended+=", $others otherwise"
echo "$kind x $copies: $ended, all within $came s; ${watcher}lowest MemAvailable $((lowest >> 10)) MiB" \
  "($(awk "BEGIN {printf \"%.1f\", 100 * $lowest / $total}") % of MemTotal);" \
  "out-of-memory kills on the machine: $(($(oom_kills) - oom_before))"
if [[ -n $group ]]; then
  limit=$((cgroup_mib << 20))
  peak=$(<"$group/memory.max_usage_in_bytes")
  echo "  cgroup of $cgroup_mib MiB: lowest free $((lowest_free >> 20)) MiB (reserve $((limit >> 24)) MiB)," \
    "peak $((peak >> 20)) MiB, failcnt $(<"$group/memory.failcnt"), out-of-memory kills $(awk '$1 == "oom_kill" { print $2 }' "$group/memory.oom_control")"
fi
[[ $others == 0 && -z $watcher && $(($(oom_kills) - oom_before)) == 0 ]]
