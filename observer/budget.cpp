/*
 * Decides whether a table may grow, judging by what the kernel reports about memory. `fits` calls
 * the budget's reader, by default `read_limits`, which gathers kernel files and resource limits
 * into readings. `compute_headroom` reduces these to the tightest remainder, and `fits` turns that
 * into a ceiling kept in the budget between calls. A limit whose figures cannot be read or parsed
 * is left out.
 */
#include "budget.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t mib_size = 1024 * 1024;

// Skips leading blanks and ignores what follows the digits: " 2048 kB" gives 2048, while "max" or
// empty text gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

// A file that cannot be opened yields an empty string, which the parsers turn into nullopt.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void add_rlimit(std::vector<limit_reading>& out, int resource, std::string_view name,
                std::optional<std::uint64_t> used) {
  rlimit rl{};
  if (getrlimit(resource, &rl) != 0 || rl.rlim_cur == RLIM_INFINITY || !used) return;
  out.push_back({name, rl.rlim_cur, *used});
}

}  // namespace

headroom compute_headroom(const std::vector<limit_reading>& readings) {
  headroom h{unlimited, "no limit"};
  for (const auto& r : readings) {
    // With a limit of 16 GiB and 8 GiB used, 1 GiB is reserved and 7 GiB is left.
    const std::uint64_t reserved = r.used + r.limit / 16;
    // Unsigned subtraction would wrap once use has eaten into the reserve, so that case gives 0.
    const std::uint64_t left = r.limit > reserved ? r.limit - reserved : 0;
    if (left < h.bytes) h = {left, r.name};
  }
  return h;
}

std::optional<std::uint64_t> kib_field(std::string_view text, std::string_view key) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    // The colon must follow the key directly, so `VmSize` does not match a longer field name.
    if (line.size() > key.size() && line.substr(0, key.size()) == key && line[key.size()] == ':') {
      auto kib = number(line.substr(key.size() + 1));
      if (kib) return *kib * 1024;
      return std::nullopt;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> cgroup_value(std::string_view text) {
  auto value = number(text);
  // cgroup v1 writes "no limit" as the largest page-aligned signed 64-bit value.
  if (!value || *value >= (std::uint64_t{1} << 62)) return std::nullopt;
  return value;
}

std::vector<cgroup_files> cgroup_memory_files(std::string_view proc_self_cgroup,
                                              std::string_view root) {
  std::vector<cgroup_files> files;
  std::istringstream lines{std::string(proc_self_cgroup)};
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-ID:controller-list:path
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    std::string path = line.substr(second + 1);
    std::string dir, limit, usage;
    if (line.substr(0, first) == "0" && controllers.empty()) {
      dir = std::string(root);
      limit = "memory.max";
      usage = "memory.current";
    } else if (("," + controllers + ",").find(",memory,") != std::string::npos) {
      dir = std::string(root) + "/memory";
      limit = "memory.limit_in_bytes";
      usage = "memory.usage_in_bytes";
    } else {
      continue;
    }
    // A parent's limit binds its children too: walk up to the root.
    while (true) {
      // For "/a/b" the passes list the files of "/a/b", "/a" and finally the root, where the path
      // is empty.
      files.push_back({dir + path + "/" + limit, dir + path + "/" + usage});
      if (path.empty() || path == "/") break;
      path.erase(path.rfind('/'));
    }
  }
  return files;
}

std::vector<limit_reading> read_limits() {
  std::vector<limit_reading> out;

  const std::string meminfo = slurp("/proc/meminfo");
  const auto total = kib_field(meminfo, "MemTotal");
  const auto available = kib_field(meminfo, "MemAvailable");
  if (total && available) out.push_back({"available memory", *total, *total - *available});

  for (const auto& f : cgroup_memory_files(slurp("/proc/self/cgroup"))) {
    const auto limit = cgroup_value(slurp(f.limit));
    const auto usage = cgroup_value(slurp(f.usage));
    if (limit && usage) out.push_back({"cgroup memory limit", *limit, *usage});
  }

  const std::string status = slurp("/proc/self/status");
  add_rlimit(out, RLIMIT_AS, "address-space limit", kib_field(status, "VmSize"));
  add_rlimit(out, RLIMIT_DATA, "data-size limit", kib_field(status, "VmData"));
  return out;
}

std::string mib(std::uint64_t bytes) { return std::to_string(bytes / mib_size) + " MiB"; }

// The ceiling starts at 0, so the first growth reads the limits. A growth past the ceiling reads
// them again before it is refused, so a refusal rests on fresh figures.
bool fits(budget& g, std::uint64_t now, std::uint64_t after) {
  if (after > g.ceiling || now >= g.next_check) {
    const headroom h = compute_headroom(g.read());
    // Headroom is what may still be taken, so it comes on top of `now`; the test keeps the sum
    // from wrapping when no limit was found.
    g.ceiling = h.bytes > unlimited - now ? unlimited : now + h.bytes;
    // With 100 MiB left the next reading is due after 25 MiB of growth; with 1 GiB left, after 64
    // MiB.
    g.next_check = now + std::clamp(h.bytes / 4, mib_size, 64 * mib_size);
    g.limit = h.limit;
  }
  return after <= g.ceiling;
}
