// libFuzzer target: any bytes, split at NUL bytes into the texts of
// /proc/self/cgroup, /proc/self/mountinfo, /proc/meminfo, /proc/self/status
// and one cgroup's limit, usage and memory.stat, and of
// /proc/sys/vm/overcommit_memory, given to their readers. A
// reader that throws, reads out of bounds or wraps a number fails the run.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "budget.hpp"
#include "cgroup.hpp"
#include "kernel_files.hpp"
#include "limits.hpp"

namespace {

void require(bool holds) {
  if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::array<std::string_view, 8> texts{};
  for (auto& text : texts) {
    const std::size_t end = std::min(input.find('\0'), input.size());
    text = input.substr(0, end);
    input.remove_prefix(std::min(end + 1, input.size()));
  }
  const auto& [cgroup, mountinfo, meminfo, status, limit, usage, stat, overcommit] = texts;

  for (const cgroup_files& f : cgroup_memory_files(cgroup, mountinfo)) {
    const std::string_view dir = std::string_view(f.stat).substr(0, f.stat.rfind('/'));
    require(f.limit.starts_with(dir) && f.usage.starts_with(dir) &&
            (f.high.empty() || f.high.starts_with(dir)));
  }

  std::vector<limit_reading> readings;
  if (const auto r = available_memory(meminfo, 4096)) {
    require(r->used <= r->limit && r->reserve <= r->limit);
    readings.push_back(*r);
  }
  if (const auto r = commit_limit(meminfo, overcommit)) {
    require(r->reserve <= r->limit);
    readings.push_back(*r);
  }
  for (const std::string_view key : {"inactive_file", "total_inactive_file"}) {
    if (const auto r = cgroup_limit(cgroup_memory_limit, limit, usage, stat, key)) {
      require(r->used <= *cgroup_value(usage) && r->reserve <= r->limit);
      readings.push_back(*r);
    }
  }
  for (const std::string_view key : {"VmSize", "VmData"}) {
    if (const auto bytes = kib_field(status, key)) require(*bytes % 1024 == 0);
  }
  const headroom h = compute_headroom(readings);
  for (const limit_reading& r : readings) require(h.bytes <= r.limit);
  return 0;
}
