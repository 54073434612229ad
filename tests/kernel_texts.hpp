#pragma once

// Texts of the kernel's files, in the layouts the memory budget meets: cases
// for the unit tests of their readers, and seeds for the fuzz target.
#include <ostream>
#include <string>
#include <vector>

// The limit files found for one layout of cgroup mounts, in the order read.
struct layout_case {
  const char* name;
  std::string proc_self_cgroup;
  std::string mountinfo;
  std::vector<std::string> limits;
  friend void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }
};

inline const std::string v1_memory =
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime shared:15 - cgroup cgroup rw,memory\n";
inline const std::string v1_others =
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "41 32 0:38 / /sys/fs/cgroup/systemd rw,relatime - cgroup cgroup rw,xattr,name=systemd\n";
inline const std::string v2_root =
    "30 22 0:26 / /sys/fs/cgroup rw,nosuid shared:4 - cgroup2 cgroup2 rw\n";

inline const std::vector<layout_case> cgroup_layouts{
    {"unified",
     "0::/user.slice/app\n",
     "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n" + v2_root,
     {"/sys/fs/cgroup/user.slice/app/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
      "/sys/fs/cgroup/memory.max"}},
    {"hybrid",
     "4:memory:/jobs/7\n1:cpu:/\n0::/\n",
     v1_others + v1_memory +
         "42 32 0:39 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n",
     {"/sys/fs/cgroup/memory/jobs/7/memory.limit_in_bytes",
      "/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes",
      "/sys/fs/cgroup/memory/memory.limit_in_bytes", "/sys/fs/cgroup/unified/memory.max"}},
    {"elsewhere_with_a_space",
     "0::/box\n",
     "50 22 0:40 / /run/my\\040cgroups rw - cgroup2 none rw\n",
     {"/run/my cgroups/box/memory.max", "/run/my cgroups/memory.max"}},
    {"container_seeing_part_of_the_host_tree",
     "9:cpu,memory:/docker/abc/job\n",
     "60 50 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,cpu,memory\n",
     {"/sys/fs/cgroup/memory/job/memory.limit_in_bytes",
      "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
    // A sub-cgroup mounted somewhere, listed before the mount that holds the path.
    {"mount_holding_the_path_listed_second",
     "0::/user.slice/app\n",
     "50 22 0:26 /machine.slice/vm1 /srv/vm1 rw - cgroup2 cgroup2 rw\n" + v2_root,
     {"/sys/fs/cgroup/user.slice/app/memory.max", "/sys/fs/cgroup/user.slice/memory.max",
      "/sys/fs/cgroup/memory.max"}},
    // A container's own subtree, listed before the host's whole tree that
    // an agent in it mounts too: the whole tree shows the levels above.
    {"narrower_mount_listed_first",
     "0::/kubepods/pod1/box\n",
     "60 50 0:26 /kubepods/pod1/box /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n"
     "61 50 0:26 / /host/sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
     {"/host/sys/fs/cgroup/kubepods/pod1/box/memory.max",
      "/host/sys/fs/cgroup/kubepods/pod1/memory.max", "/host/sys/fs/cgroup/kubepods/memory.max",
      "/host/sys/fs/cgroup/memory.max"}},
    {"delegated_subtree_listed_before_the_root_mount",
     "0::/user.slice/user@1000.service/app\n",
     "80 22 0:26 /user.slice/user@1000.service /run/user/1000/cgroup rw - cgroup2 cgroup2 rw\n" +
         v2_root,
     {"/sys/fs/cgroup/user.slice/user@1000.service/app/memory.max",
      "/sys/fs/cgroup/user.slice/user@1000.service/memory.max",
      "/sys/fs/cgroup/user.slice/memory.max", "/sys/fs/cgroup/memory.max"}},
    {"mount_hidden_by_a_later_one_at_its_point",
     "0::/app\n",
     v2_root + "91 22 0:51 / /sys/fs/cgroup rw - tmpfs tmpfs rw\n" +
         "92 22 0:26 / /mnt/cgroup rw - cgroup2 cgroup2 rw\n",
     {"/mnt/cgroup/app/memory.max", "/mnt/cgroup/memory.max"}},
    // A tmpfs over /sys/fs, as a sandbox mounts it, covers the cgroup mount below.
    {"mount_covered_by_a_later_one_above_its_point",
     "0::/app\n",
     v2_root + "91 22 0:51 / /sys/fs rw - tmpfs tmpfs rw\n" +
         "92 22 0:26 / /mnt/cgroup rw - cgroup2 cgroup2 rw\n",
     {"/mnt/cgroup/app/memory.max", "/mnt/cgroup/memory.max"}},
    // The shorter root is no reason to take a mount that does not hold the path.
    {"mount_with_a_shorter_root_not_holding_the_path",
     "0::/user.slice/app\n",
     "50 22 0:26 /vm /srv/vm rw - cgroup2 cgroup2 rw\n"
     "51 22 0:26 /user.slice /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n",
     {"/sys/fs/cgroup/app/memory.max", "/sys/fs/cgroup/memory.max"}},
    // The kernel writes a mount without a source as an empty field.
    {"mount_without_a_source",
     "4:memory:/jobs/7\n",
     "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup  rw,memory\n",
     {"/sys/fs/cgroup/memory/jobs/7/memory.limit_in_bytes",
      "/sys/fs/cgroup/memory/jobs/memory.limit_in_bytes",
      "/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
    {"container_outside_its_mount_root",
     "0::/other\n",
     "60 50 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n",
     {"/sys/fs/cgroup/memory.max"}},
    {"path_sharing_a_prefix_with_the_mount_root",
     "9:memory:/docker/abcdef/job\n",
     "60 50 0:33 /docker/abc /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n",
     {"/sys/fs/cgroup/memory/memory.limit_in_bytes"}},
    // As the kernel shows a cgroup outside the reader's cgroup namespace.
    {"path_above_the_namespace_root",
     "0::/../../user.slice/app\n",
     v2_root,
     {"/sys/fs/cgroup/memory.max"}},
    {"paths_the_kernel_would_not_write",
     "4:memory:user/x\n0::some/path\n0::\n4:memory\n",
     v1_memory + v2_root,
     {}},
    {"mount_lines_cut_short",
     "4:memory:/jobs/7\n0::/box\n",
     "36 32 0:33 / /sys/fs/cgroup/memory rw - cgroup cgroup\n30 22 0:26 / /sys/fs/cgroup rw\n",
     {}},
    {"no_memory_mount", "4:memory:/jobs/7\n", v1_others, {}},
};

// Other files as the kernel writes them.
inline const std::string meminfo_text =
    "MemTotal:       24680692 kB\nMemFree:        23405100 kB\nMemAvailable:   24373624 kB\n"
    "CommitLimit:    12340344 kB\nCommitted_AS:    1620872 kB\n";
inline const std::string status_text =
    "Name:\tgrowwatch\nVmPeak:\t  131072 kB\nVmSize:\t  123456 kB\nVmData:\t   65536 kB\n";
inline const std::string memory_stat_text =
    "anon 1073741824\nactive_file 5\ninactive_file 2147483648\ntotal_inactive_file 2147483648\n";
