#!/bin/busybox sh
# /init of the test guest, a machine with cgroup v2 and busybox. It runs the
# program under test in the memory cgroup /parent/case with the limits the
# test gives, waits for the event under test, tells on the console what it
# saw as "demos: what: value" lines, and powers off.
#
# The kernel hands init the test's parameters, from its command line, as
# environment variables:
#   demos_program    growwatch or fillwatch
#   demos_limits     files below /sys/fs/cgroup/parent to write, with their
#                    values: memory.max=1G,case/memory.high=2G
#   demos_namespace  1: run the program as in a container, in a cgroup
#                    namespace of its own with cgroup2 mounted afresh
#   demos_until      stderr: wait for a line on standard error (growwatch's
#                    stop), then take what standard output brings after it;
#                    stdout: take standard output from its start
#   demos_overcommit a ratio: strict overcommit (vm.overcommit_memory 2)
#                    with that vm.overcommit_ratio, and after the event
#                    another program takes a sixteenth of the commit limit;
#                    none: the kernel's default mode
#   demos_copies     how many copies of the program start at once (1 if
#                    not given); for more than one, each copy's standard
#                    error and first line of standard output are told, once
#                    every copy has come to what demos_until waits for or
#                    ended
/bin/busybox --install -s /bin
export PATH=/bin

say() { echo "demos: $*"; }
fail() {
  say "error: $*"
  poweroff -f
}
# Whether process $1 runs: not ended, nor ended and not yet waited for.
runs() {
  state=$(cut -d ' ' -f 3 "/proc/$1/stat" 2>/dev/null)
  [ -n "$state" ] && [ "$state" != Z ]
}
# Waits until the command "$@" holds, for five minutes at most, so that a
# program that never gets there is still told of.
wait_until() {
  until_second=$(($(cut -d . -f 1 /proc/uptime) + 300))
  until "$@" || [ "$(cut -d . -f 1 /proc/uptime)" -ge "$until_second" ]; do sleep 0.1; done
}
uptime_seconds() { cut -d ' ' -f 1 /proc/uptime; }

mount -t proc proc /proc && mount -t sysfs sysfs /sys && mount -t devtmpfs devtmpfs /dev &&
  mount -t cgroup2 cgroup2 /sys/fs/cgroup || fail "cannot mount"
group=/sys/fs/cgroup/parent
mkdir -p "$group/case" || fail "cannot make the cgroups"
echo +memory >/sys/fs/cgroup/cgroup.subtree_control &&
  echo +memory >"$group/cgroup.subtree_control" || fail "no memory controller"
for limit in $(echo "$demos_limits" | tr , ' '); do
  echo "${limit#*=}" >"$group/${limit%%=*}" || fail "cannot set $limit"
done
if [ "$demos_overcommit" != none ]; then
  echo "$demos_overcommit" >/proc/sys/vm/overcommit_ratio &&
    echo 2 >/proc/sys/vm/overcommit_memory || fail "cannot set strict overcommit"
fi
kib() { awk -v key="$1:" '$1 == key { print $2 }' /proc/meminfo; }
say "commit limit: $(kib CommitLimit)"

since_start() { echo "$start $(uptime_seconds)" | awk '{ printf "%.1f", $2 - $1 }'; }
# What the kernel counted in the group: a cgroup's events count those of the
# cgroups below it.
tell_group() {
  say "memory.events: $(tr '\n' ' ' <"$group/memory.events")"
  say "memory.pressure: $(grep full "$group/memory.pressure")"
  say "memory.peak: $(cat "$group/memory.peak")"
}

if [ "${demos_copies:-1}" -gt 1 ]; then
  # Each copy through pipes of its own, read outside its cgroup.
  i=1
  while [ $i -le "$demos_copies" ]; do
    mkfifo /tmp/out$i /tmp/err_pipe$i
    cat /tmp/err_pipe$i >/tmp/err$i &
    err_copies="$err_copies $!"
    (head -n 1 >/tmp/first$i && cat >/dev/null) </tmp/out$i &
    i=$((i + 1))
  done
  start=$(uptime_seconds)
  i=1
  while [ $i -le "$demos_copies" ]; do
    (
      echo 0 >"$group/case/cgroup.procs" || exit 125
      exec "/bin/$demos_program"
    ) >/tmp/out$i 2>/tmp/err_pipe$i &
    pids="$pids $!"
    i=$((i + 1))
  done
  # Until every copy has written on standard error (growwatch's stop), or
  # for demos_until=stdout its first line (fillwatch's announcement), or
  # has ended.
  all_there() {
    i=1
    for p in $pids; do
      [ -s /tmp/err$i ] || { [ "$demos_until" = stdout ] && [ -s /tmp/first$i ]; } ||
        ! runs $p || return 1
      i=$((i + 1))
    done
  }
  wait_until all_there
  say "seconds: $(since_start)"
  i=1
  set -- $err_copies
  for p in $pids; do
    if runs $p; then
      ended=no
    else
      wait $p
      ended="status $?"
      wait $1
    fi
    while read -r line; do say "copy $i stderr: $line"; done </tmp/err$i
    say "copy $i first line: $(cat /tmp/first$i)"
    say "copy $i ended: $ended"
    i=$((i + 1))
    shift
  done
  tell_group
  kill -TERM $pids 2>/dev/null
  say "done"
  poweroff -f
fi

# Pipes, not files: a file in this guest's memory would count against the
# program's cgroup, and under strict overcommit against the commit limit,
# where a write to it could fail.
mkfifo /tmp/out /tmp/err_pipe
cat /tmp/err_pipe >/tmp/err &
err_copy=$!
say "committed before: $(kib Committed_AS)"
start=$(uptime_seconds)
(
  echo 0 >"$group/case/cgroup.procs" || exit 125
  if [ "$demos_namespace" = 1 ]; then
    exec own_cgroup_namespace "/bin/$demos_program"
  fi
  exec "/bin/$demos_program"
) >/tmp/out 2>/tmp/err_pipe &
pid=$!
exec 3</tmp/out

# Standard output's next 200 kB, or what comes before it ends: more than a
# pipe holds, so that most of it was written after the event.
sample() {
  head -c 200000 <&3 >/tmp/sample &
  sampler=$!
  wait_until eval '! runs $sampler'
  kill "$sampler" 2>/dev/null
}
if [ "$demos_until" = stderr ]; then
  cat <&3 >/dev/null &
  drain=$!
  wait_until eval '[ -s /tmp/err ] || ! runs $pid'
  took=$(since_start)
  kill "$drain"
  sample
else
  sample
  took=$(since_start)
fi

say "seconds: $took"
if [ "$demos_overcommit" != none ]; then
  say "committed: $(kib Committed_AS)"
  bytes=$(($(kib CommitLimit) * 1024 / 16))
  if taken=$(dd if=/dev/zero of=/dev/null bs="$bytes" count=1 2>&1); then
    say "another program took: $bytes"
  else
    say "another program took: nothing, $(echo "$taken" | head -n 1)"
  fi
fi
# All of it, once the program has ended.
runs "$pid" || wait "$err_copy"
while read -r line; do say "stderr: $line"; done </tmp/err
uniq -c /tmp/sample | while read -r count line; do say "lines: $count $line"; done
tell_group
if runs "$pid"; then
  say "ended: no"
  kill -TERM "$pid"
  wait "$pid"
else
  wait "$pid"
  say "ended: status $?"
fi
say "done"
poweroff -f
