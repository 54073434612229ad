#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

// One thing that caps the memory of this process: its size, how much of it
// is already taken, and how much of it must stay free.
struct limit_reading {
  std::string_view name;
  std::uint64_t limit;
  std::uint64_t used;
  std::uint64_t reserve;
};

// The machine's memory, from /proc/meminfo's text. An eighth of MemTotal
// stays available: desktop out-of-memory daemons (earlyoom, for one) end the
// largest process once MemAvailable falls below a tenth of it, long before
// the kernel would, and other programs need room too. So does a margin of
// 4 MiB for each of the machine's `processors`: each keeps free pages in
// lists of its own and adds its changes to the counters behind MemAvailable
// in batches, so MemAvailable can be some MiB off what is really free.
std::optional<limit_reading> available_memory(std::string_view meminfo, unsigned processors);

// The machine's commit limit, from /proc/meminfo's text, where the text of
// /proc/sys/vm/overcommit_memory says 2, strict overcommit: there the kernel
// refuses any program's allocation once Committed_AS, what all programs have
// committed, would pass CommitLimit. An eighth of it stays free for the
// others. The other modes set no such limit.
std::optional<limit_reading> commit_limit(std::string_view meminfo,
                                          std::string_view overcommit_memory);

// The names of a cgroup's two limits: memory.max (v1's limit_in_bytes),
// where the kernel's out-of-memory killer acts, and v2's memory.high, where
// the kernel throttles the group so hard that a desktop's out-of-memory
// daemon (systemd-oomd) kills it for its memory pressure.
inline constexpr std::string_view cgroup_memory_limit = "cgroup memory limit";
inline constexpr std::string_view cgroup_throttle_limit = "cgroup throttle limit";

// One of a cgroup's limits, named `name`, from the text of its files. Its
// use is its working set, as container tools count it: the usage less the
// inactive page cache, which the kernel reclaims first. A sixteenth of the
// limit stays free, as for the limits below, for the estimate's drift and
// the rest of the group.
std::optional<limit_reading> cgroup_limit(std::string_view name, std::string_view limit,
                                          std::string_view usage, std::string_view stat,
                                          std::string_view inactive);

// Reads the machine's memory, its commit limit, the cgroup limits on the way
// to the root (v1 and v2, both limits of each), RLIMIT_AS and RLIMIT_DATA.
// Under those two rlimits an allocation fails without harm to anyone else,
// and a sixteenth of each stays free for the thread stacks and the
// allocator's own mappings.
std::vector<limit_reading> read_limits();
