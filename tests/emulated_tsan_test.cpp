// Cross-compiled for arm64: ticktrio and growwatch built again with
// ThreadSanitizer, every source of theirs instrumented, run under the
// emulator; ThreadSanitizer must find nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "child.hpp"
#include "room.hpp"

namespace {

// ThreadSanitizer's memory in the emulator: qemu maps its shadow too.
constexpr std::uint64_t peak = std::uint64_t{5} << 30;

child_options under_tsan(const char* program) {
  child_options o({program});
  o.env = {"TSAN_OPTIONS=halt_on_error=1"};
  o.deadline = std::chrono::minutes(5);
  o.max_rss = peak + (std::uint64_t{1} << 30);
  return o;
}

TEST(EmulatedThreadSanitizer, TicktrioWhole) {
  SKIP_WITHOUT_ROOM(peak, "ticktrio under ThreadSanitizer in the emulator");
  const child_result r = run_child(under_tsan(TICKTRIO_TSAN));
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.exited && r.status == 0) << r.status;
  EXPECT_EQ(occurrences(r.out, "\n"), 301U);
}

TEST(EmulatedThreadSanitizer, GrowwatchThroughTwelveGrowths) {
  SKIP_WITHOUT_ROOM(peak, "growwatch under ThreadSanitizer in the emulator");
  child_options o = under_tsan(GROWWATCH_TSAN);
  o.ends_on = "growwatch: ";
  o.enough = [](const std::string& out, const std::string& err) {
    return !err.empty() || (occurrences(out, "capacity grow: ") >= 12 &&
                            occurrences(out, "thread 1, vec.size() = ") >= 50);
  };
  const child_result r = run_child(o);
  std::cout << "peak " << (r.peak_rss >> 20) << " MiB\n";
  EXPECT_EQ(r.err, "");
  EXPECT_GE(occurrences(r.out, "capacity grow: "), 12U)
      << "status " << r.status << (r.hit_memory_cap ? ", past the memory cap" : "") << ", peak "
      << (r.peak_rss >> 20) << " MiB";
}

}  // namespace
