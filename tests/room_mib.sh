# Sourced, or run to print the figure: room_mib, what this machine and the
# memory cgroups this runs in can give now, for experiments/try's runs and
# the build's compile jobs.

# What this machine, and the memory cgroups this runs in (v2, or v1's
# memory controller), can give, in MiB, keeping an eighth of the machine's
# memory free and a sixteenth of a cgroup's limit.
room_mib() {
  local total available
  total=$(sed -n 's/^MemTotal: *\([0-9]*\) kB$/\1/p' /proc/meminfo)
  available=$(sed -n 's/^MemAvailable: *\([0-9]*\) kB$/\1/p' /proc/meminfo)
  local room=$(((available - total / 8) / 1024))
  local root group limit usage dir max current
  for root in /sys/fs/cgroup /sys/fs/cgroup/memory; do
    if [[ $root == /sys/fs/cgroup ]]; then
      group=$(sed -n 's/^0:://p' /proc/self/cgroup) limit=memory.max usage=memory.current
    else
      group=$(sed -n 's/^[0-9]*:\([^:]*,\)\{0,1\}memory\(,[^:]*\)\{0,1\}://p' /proc/self/cgroup)
      limit=memory.limit_in_bytes usage=memory.usage_in_bytes
    fi
    dir=$root${group%/}
    while [[ -n $group && -r $dir/$usage ]]; do
      max=$(<"$dir/$limit") current=$(<"$dir/$usage")
      if [[ $max =~ ^[0-9]+$ ]] && ((max < 1 << 62)) &&
        (((max - max / 16 - current) / 1048576 < room)); then
        room=$(((max - max / 16 - current) / 1048576))
      fi
      [[ $dir == "$root" ]] && break
      dir=$(dirname "$dir")
    done
  done
  echo "$room"
}

[[ ${BASH_SOURCE[0]} != "$0" ]] || room_mib
