/*
 * Gathers what caps this process's memory into one list of like-shaped readings. read_limits()
 * fetches the kernel's texts and hands them to functions that only parse; one that lacks a field
 * it needs returns nullopt, and that limit drops out of the list. The names are views of string
 * constants, so they stay valid after the list is gone.
 */
#include "limits.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "cgroup.hpp"
#include "kernel_files.hpp"

namespace {

// `status`, /proc/self/status, is read only where a limit is set: the
// limits are read again and again as a table grows.
void add_rlimit(std::vector<limit_reading>& out, int resource, std::string_view name,
                std::string& status, std::string_view key) {
  rlimit rl{};
  // rlim_cur is the soft limit, the one the kernel enforces.
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY) return;
  if (status.empty()) status = slurp("/proc/self/status");
  const auto used = kib_field(status, key);
  if (!used) return;
  out.push_back({name, rl.rlim_cur, *used, rl.rlim_cur / 16});
}

}  // namespace

std::optional<limit_reading> available_memory(std::string_view meminfo, unsigned processors) {
  const auto total = kib_field(meminfo, "MemTotal");
  const auto available = kib_field(meminfo, "MemAvailable");
  if (!total || !available) return std::nullopt;
  // 4 MiB a processor: with 16 GiB and 8 processors the reserve is 2 GiB + 32 MiB. The min() below
  // keeps the reserve within the total on a small machine with many processors.
  const std::uint64_t margin = std::uint64_t{processors} << 22;
  // A virtualised meminfo may show more available than there is in all.
  return limit_reading{"available memory", *total, *total - std::min(*available, *total),
                       *total / 8 + std::min(margin, *total - *total / 8)};
}

std::optional<limit_reading> commit_limit(std::string_view meminfo,
                                          std::string_view overcommit_memory) {
  // An unreadable mode is nullopt, which compares unequal to 2 and so counts as no limit.
  if (sysctl_value(overcommit_memory) != std::uint64_t{2}) return std::nullopt;
  const auto limit = kib_field(meminfo, "CommitLimit");
  const auto committed = kib_field(meminfo, "Committed_AS");
  if (!limit || !committed) return std::nullopt;
  return limit_reading{"commit limit", *limit, *committed, *limit / 8};
}

std::optional<limit_reading> cgroup_limit(std::string_view name, std::string_view limit,
                                          std::string_view usage, std::string_view stat,
                                          std::string_view inactive) {
  const auto bytes = cgroup_value(limit);
  const auto used = cgroup_value(usage);
  if (!bytes || !used) return std::nullopt;
  // Without the statistic no cache is deducted, which errs towards less headroom.
  const std::uint64_t cache = stat_field(stat, inactive).value_or(0);
  // Usage and statistics are read at different moments, so the cache can exceed the usage; min()
  // stops the subtraction from wrapping. A limit of 1600 MiB, usage of 900 and cache of 300 give
  // 600 used and 100 in reserve.
  return limit_reading{name, *bytes, *used - std::min(cache, *used), *bytes / 16};
}

std::vector<limit_reading> read_limits() {
  std::vector<limit_reading> out;
  const std::string meminfo = slurp("/proc/meminfo");
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  if (auto r = available_memory(meminfo, processors > 0 ? static_cast<unsigned>(processors) : 1))
    out.push_back(*r);
  if (auto r = commit_limit(meminfo, slurp("/proc/sys/vm/overcommit_memory"))) out.push_back(*r);
  for (const auto& f :
       cgroup_memory_files(slurp("/proc/self/cgroup"), slurp("/proc/self/mountinfo"))) {
    // A group without a limit of its own needs no usage read.
    const std::string limit = slurp(f.limit);
    const std::string high = f.high.empty() ? "" : slurp(f.high);
    if (!cgroup_value(limit) && !cgroup_value(high)) continue;
    const std::string usage = slurp(f.usage);
    const std::string stat = slurp(f.stat);
    // Both limits of a group are set against the same usage and statistics, so one group can add
    // two readings.
    if (auto r = cgroup_limit(cgroup_memory_limit, limit, usage, stat, f.inactive))
      out.push_back(*r);
    if (auto r = cgroup_limit(cgroup_throttle_limit, high, usage, stat, f.inactive))
      out.push_back(*r);
  }
  // Shared by both calls, so the file is read at most once if that read succeeds.
  std::string status;
  add_rlimit(out, RLIMIT_AS, "address-space limit", status, "VmSize");
  add_rlimit(out, RLIMIT_DATA, "data-size limit", status, "VmData");
  return out;
}
