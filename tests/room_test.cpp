// The room (room.hpp) read from fixture hierarchies, by the tests' code,
// which experiments/try's runner is built from too, and by
// runner/room_mib.sh, which the scripts without a runner use.
#include "room.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "temp_dir.hpp"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

std::string n(std::uint64_t bytes) { return std::to_string(bytes) + "\n"; }

std::string meminfo(std::uint64_t total, std::uint64_t available) {
  return "MemTotal:       " + std::to_string(total >> 10) +
         " kB\nMemAvailable:   " + std::to_string(available >> 10) +
         " kB\nCommitLimit:    " + std::to_string(total >> 10) + " kB\nCommitted_AS:   1024 kB\n";
}

const std::string v2_mount = "30 25 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw\n";
const std::string v1_mount =
    "40 36 0:36 / /sys/fs/cgroup/memory rw,relatime shared:9 - cgroup cgroup rw,memory\n";
// v1's "no limit", the largest page-aligned signed 64-bit value.
const std::string v1_unlimited = "9223372036854771712\n";

struct hierarchy {
  const char* name;
  std::vector<std::pair<std::string, std::string>> files;  // path below the root, text
  std::uint64_t mib;
  std::string binding;
  bool less_processors_margin = false;  // the machine binds: 4 MiB a processor stay free too
  friend void PrintTo(const hierarchy& h, std::ostream* os) { *os << h.name; }
};

// Each a machine of 1 TiB, nearly all available, unless its files say otherwise.
const std::vector<hierarchy> hierarchies = {
    {"v2_memory_high_below_memory_max",
     {{"proc/self/cgroup", "0::/a/b\n"},
      {"proc/self/mountinfo", v2_mount},
      {"sys/fs/cgroup/a/b/memory.max", n(8 * GiB)},
      {"sys/fs/cgroup/a/b/memory.high", n(6 * GiB)},
      {"sys/fs/cgroup/a/b/memory.current", n(1 * GiB)},
      {"sys/fs/cgroup/a/b/memory.stat", "anon 1073741824\ninactive_file 0\n"},
      {"sys/fs/cgroup/a/memory.max", "max\n"},
      {"sys/fs/cgroup/a/memory.high", "max\n"},
      {"sys/fs/cgroup/a/memory.current", n(2 * GiB)}},
     6144 - 384 - 1024,
     "cgroup /sys/fs/cgroup/a/b (memory.high)"},
    {"v2_limit_two_levels_up",
     {{"proc/self/cgroup", "0::/a/b/c\n"},
      {"proc/self/mountinfo", v2_mount},
      {"sys/fs/cgroup/a/b/c/memory.max", "max\n"},
      {"sys/fs/cgroup/a/b/c/memory.current", n(1 * GiB)},
      {"sys/fs/cgroup/a/b/memory.max", "max\n"},
      {"sys/fs/cgroup/a/b/memory.current", n(2 * GiB)},
      {"sys/fs/cgroup/a/memory.max", n(4 * GiB)},
      {"sys/fs/cgroup/a/memory.current", n(3 * GiB)}},
     4096 - 256 - 3072,
     "cgroup /sys/fs/cgroup/a (memory.max)"},
    // Nothing at the first level, as where the tree is only partly shown.
    {"v1_limit_two_levels_up_without_usage_at_the_first",
     {{"proc/self/cgroup", "5:devices:/a/b/c\n4:memory:/a/b/c\n0::/\n"},
      {"proc/self/mountinfo", v1_mount},
      {"sys/fs/cgroup/memory/a/b/memory.limit_in_bytes", v1_unlimited},
      {"sys/fs/cgroup/memory/a/b/memory.usage_in_bytes", n(1 * GiB)},
      {"sys/fs/cgroup/memory/a/memory.limit_in_bytes", n(2 * GiB)},
      {"sys/fs/cgroup/memory/a/memory.usage_in_bytes", n(1 * GiB)},
      {"sys/fs/cgroup/memory/a/memory.stat", "inactive_file 0\ntotal_inactive_file 0\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", v1_unlimited},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", n(20 * GiB)}},
     2048 - 128 - 1024,
     "cgroup /sys/fs/cgroup/memory/a (memory.limit_in_bytes)"},
    // Docker on cgroup v1 without a cgroup namespace: the path is the host's,
    // the mount shows the container's own group at the mount point.
    {"v1_container_without_a_cgroup_namespace",
     {{"proc/self/cgroup", "4:memory:/docker/0123abcd\n"},
      {"proc/self/mountinfo",
       "40 36 0:36 /docker/0123abcd /sys/fs/cgroup/memory ro - cgroup cgroup rw,memory\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", n(3 * GiB)},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", n(512 * MiB)}},
     3072 - 192 - 512,
     "cgroup /sys/fs/cgroup/memory (memory.limit_in_bytes)"},
    // Of the 7.5 GiB in use, 6 GiB are page cache the kernel takes back first.
    {"working_set_without_inactive_file_cache",
     {{"proc/self/cgroup", "0::/w\n"},
      {"proc/self/mountinfo", v2_mount},
      {"sys/fs/cgroup/w/memory.max", n(8 * GiB)},
      {"sys/fs/cgroup/w/memory.current", n(7 * GiB + 512 * MiB)},
      {"sys/fs/cgroup/w/memory.stat", "active_file 1048576\ninactive_file 6442450944\n"}},
     8192 - 512 - 1536,
     "cgroup /sys/fs/cgroup/w (memory.max)"},
    {"the_machine",
     {{"proc/meminfo", meminfo(16 * GiB, 4 * GiB)},
      {"proc/self/cgroup", "0::/\n"},
      {"proc/self/mountinfo", v2_mount}},
     4096 - 2048,
     "the machine",
     true},
    {"strict_overcommit",
     {{"proc/meminfo",
       "MemTotal: 1073741824 kB\nMemAvailable: 1073741824 kB\n"
       "CommitLimit: 20971520 kB\nCommitted_AS: 16777216 kB\n"},
      {"proc/sys/vm/overcommit_memory", "2\n"}},
     20480 - 2560 - 16384,
     "the machine's commit limit"},
};

// Each hierarchy's files in a directory of its own under `dir`, named for it.
std::string make_root(const std::string& dir, const hierarchy& h) {
  const std::string root = dir + "/" + h.name;
  std::vector<std::pair<std::string, std::string>> files = {
      {"proc/meminfo", meminfo(1024 * GiB, 1024 * GiB)}};
  files.insert(files.end(), h.files.begin(), h.files.end());
  for (const auto& [path, text] : files) {
    const std::filesystem::path file = root + "/" + path;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }
  return root;
}

std::uint64_t expected_mib(const hierarchy& h) {
  const auto processors = static_cast<std::uint64_t>(sysconf(_SC_NPROCESSORS_ONLN));
  return h.mib - (h.less_processors_margin ? 4 * processors : 0);
}

class Room : public testing::TestWithParam<hierarchy> {};

TEST_P(Room, IsWhatTheTightestLevelLeavesOfItsWorkingSet) {
  temp_dir dir;
  const room r = room_at(make_root(dir.path(), GetParam()));
  EXPECT_EQ(r.bytes >> 20, expected_mib(GetParam()));
  EXPECT_EQ(r.binding, GetParam().binding);
}

INSTANTIATE_TEST_SUITE_P(Hierarchies, Room, testing::ValuesIn(hierarchies),
                         [](const auto& info) { return std::string(info.param.name); });

std::string output_of(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    out.append(buffer, got);
  return pclose(pipe) == 0 ? out : out + "(status not 0)";
}

// The scripts' reading, through the functions experiments/try sources and
// the script that the compile jobs run, gives the same figures and bindings.
TEST(RoomOfTheScripts, IsTheTestsReadingFigureAndBindingEachAlone) {
  temp_dir dir;
  std::string roots, figures, bindings;
  for (const hierarchy& h : hierarchies) {
    roots += " '" + make_root(dir.path(), h) + "'";
    figures += std::to_string(expected_mib(h)) + "\n";
    bindings += h.binding + "\n";
  }
  EXPECT_EQ(output_of("bash '" ROOM_MIB "'" + roots), figures);
  EXPECT_EQ(
      output_of("bash -c 'source \"$1\" && shift && room_binding \"$@\"' room_test '" ROOM_MIB "'" +
                roots),
      bindings);
}

// A reading ended midway, as timeout ends a configure with its whole process
// group, leaves nothing in the temporary directory.
TEST(RoomOfTheScripts, EndedMidwayLeavesNoDirectory) {
  temp_dir tmp;
  output_of("TMPDIR='" + tmp.path() +
            "' timeout 0.3 bash -c 'source \"$1\" && room_mib' room_test '" ROOM_MIB
            "' 2>/dev/null");
  // timeout returns once the shell it started has ended; the reading's own
  // subshell may still be removing its directory then.
  for (int i = 0; i < 50 && !std::filesystem::is_empty(tmp.path()); ++i) usleep(100000);
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path()));
}

}  // namespace
