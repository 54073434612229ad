#pragma once

#include <string>
#include <string_view>
#include <vector>

// Where one cgroup's memory limits, usage and statistics are, and the
// statistic that counts its reclaimable page cache.
struct cgroup_files {
  std::string limit, usage, stat;
  std::string_view inactive;  // "inactive_file" (v2) or "total_inactive_file" (v1)
  // v2's memory.high, past which the kernel throttles the group's tasks;
  // empty for v1, whose soft limit only matters when the machine is short.
  std::string high;
};

// The memory files of this process's cgroups, v2 and v1, each followed by
// its parents' up to the root of the mount, since a parent's limit binds its
// children too. The files are found through the mounts (mount point and
// root of each cgroup and cgroup2 mount, from /proc/self/mountinfo) of the
// paths that /proc/self/cgroup gives: of the mounts that hold a path, the
// one with the shortest root; a mount hidden by a later one at or above its
// mount point is not used.
std::vector<cgroup_files> cgroup_memory_files(std::string_view proc_self_cgroup,
                                              std::string_view mountinfo);
