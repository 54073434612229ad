#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One thing that caps the memory of this process: its size and how much of
// it is already taken.
struct limit_reading {
  std::string_view name;
  std::uint64_t limit;
  std::uint64_t used;
};

// What the process may still take before the tightest limit, less a margin.
struct headroom {
  std::uint64_t bytes;
  std::string_view limit;  // which limit binds
};

// Each limit keeps a sixteenth of itself in reserve, as GNU sort keeps for
// code and stack: MemAvailable is an estimate and the rest of the machine
// goes on allocating; under an address-space or data limit the process still
// needs room for its thread stack and its allocator's own mappings.
headroom compute_headroom(const std::vector<limit_reading>& readings);

// Reads physical memory, the cgroup limits on the way to the root (v1 or v2),
// RLIMIT_AS and RLIMIT_DATA.
std::vector<limit_reading> read_limits();

// Parsers of the kernel's files, given their text. Sizes are in bytes.
std::optional<std::uint64_t> kib_field(std::string_view text, std::string_view key);
std::optional<std::uint64_t> cgroup_value(std::string_view text);  // nullopt for "max"
struct cgroup_files {
  std::string limit, usage;
};
std::vector<cgroup_files> cgroup_memory_files(std::string_view proc_self_cgroup,
                                              std::string_view root = "/sys/fs/cgroup");

// Keeps a growing table within the headroom, reading the limits again every
// time the table has taken a quarter of what was left (64 MiB at most), since
// other processes take memory too.
struct budget {
  std::function<std::vector<limit_reading>()> read = read_limits;
  std::uint64_t ceiling = 0;     // bytes the table may reach, as of the last reading
  std::uint64_t next_check = 0;  // table size at which to read again
  std::string_view limit;        // the limit that set the ceiling
};

// True if the table may grow from `now` to `after` bytes.
bool fits(budget& g, std::uint64_t now, std::uint64_t after);

// "123 MiB", rounded down, for the messages that tell a budget.
std::string mib(std::uint64_t bytes);
