/*
 * Tells whether a table may grow within the memory limits, and words sizes for messages. fits()
 * answers from the ceiling kept in the budget and calls g.read() only when that answer is stale or
 * the growth passes it; compute_headroom() then picks the tightest reading. The budget carries all
 * state from call to call without a lock, so calls on one budget must not overlap.
 */
#include "budget.hpp"

#include <algorithm>
#include <cstdio>
#include <limits>

namespace {

constexpr std::uint64_t unlimited = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t mib_size = 1024 * 1024;

// The step between readings (budget.hpp). Its floor keeps a table near its
// end from reading the limits at every row, and is what each copy may take
// past a headroom that all of them read.
constexpr std::uint64_t shares = 64;
constexpr std::uint64_t least_step = 64 * 1024;
constexpr std::uint64_t most_step = 64 * mib_size;
constexpr std::chrono::milliseconds longest_pause{1};

// With no readings the headroom is `unlimited`, and a plain sum would wrap round to now - 1,
// refusing all growth.
std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  return b > unlimited - a ? unlimited : a + b;
}

std::uint64_t unit_for(std::uint64_t bytes) {
  return bytes >= 10 * mib_size ? mib_size : bytes >= 1024 ? 1024 : 1;
}

size_text in_unit(std::uint64_t bytes, std::uint64_t unit, rounding r) {
  const std::uint64_t amount = bytes / unit + (r == rounding::up && bytes % unit != 0 ? 1 : 0);
  size_text s{};
  std::snprintf(s.text, sizeof s.text, "%llu %s", static_cast<unsigned long long>(amount),
                unit == mib_size ? "MiB"
                : unit == 1024   ? "KiB"
                                 : "bytes");
  return s;
}

}  // namespace

headroom compute_headroom(const std::vector<limit_reading>& readings) {
  headroom h{unlimited, "no limit"};
  for (const auto& r : readings) {
    const std::uint64_t kept = r.used > unlimited - r.reserve ? unlimited : r.used + r.reserve;
    const std::uint64_t left = r.limit > kept ? r.limit - kept : 0;
    if (left < h.bytes) h = {left, r.name};
  }
  return h;
}

bool fits(budget& g, std::uint64_t now, std::uint64_t after) {
  budget::clock::time_point t = g.clock_now();
  if (t - g.checked > longest_pause || after > g.ceiling || after > g.next_check) {
    const headroom h = compute_headroom(g.read());
    g.ceiling = saturating_sum(now, h.bytes);
    // 1 GiB of headroom gives a step of 16 MiB; 1 MiB gives 16 KiB, raised to 64 KiB. Near the end
    // the step can pass the ceiling, hence the separate test of each above.
    g.next_check = saturating_sum(now, std::clamp(h.bytes / shares, least_step, most_step));
    g.limit = h.limit;
    // Taken again so that a slow reading does not itself count as a pause and force another at the
    // next call.
    t = g.clock_now();
  }
  g.checked = t;
  return after <= g.ceiling;
}

size_text format_size(std::uint64_t bytes, rounding r) {
  return in_unit(bytes, unit_for(bytes), r);
}

size_text format_ceiling(std::uint64_t bytes, std::uint64_t table) {
  if (unit_for(bytes) != mib_size || bytes / mib_size * mib_size >= table)
    return format_size(bytes, rounding::down);
  size_text s{};
  std::snprintf(s.text, sizeof s.text, "%llu.%02llu MiB",
                static_cast<unsigned long long>(bytes / mib_size),
                static_cast<unsigned long long>(bytes % mib_size * 100 / mib_size));
  return s;
}
