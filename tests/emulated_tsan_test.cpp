// Cross-compiled for arm64: ticktrio and growwatch built again with
// ThreadSanitizer, every source of theirs instrumented, run under the
// emulator; ThreadSanitizer must find nothing in them, and must tell a data
// race. Where its runtime cannot start under this emulator, each run says
// so and skips: that is no verdict.
#include <gtest/gtest.h>

#include <cstdint>
#include <iostream>
#include <string>

#include "child.hpp"
#include "room_skip.hpp"

namespace {

// ThreadSanitizer's memory in the emulator: qemu maps its shadow too.
constexpr std::uint64_t peak = std::uint64_t{5} << 30;

child_options under_tsan(const char* program) {
  child_options o({program});
  o.env = judge_named("tsan").env;
  o.deadline = std::chrono::minutes(5);
  o.max_rss = peak + (std::uint64_t{1} << 30);
  return o;
}

// A runtime that fails under the emulator judged nothing: the test says so
// and skips.
#define SKIP_WHERE_THE_RUNTIME_FAILED(r)                                                   \
  do {                                                                                     \
    if (const std::string why = sanitizer_runtime_failure((r).err); !why.empty())          \
      GTEST_SKIP() << "ThreadSanitizer's runtime cannot run under this emulator: " << why; \
  } while (false)

TEST(EmulatedThreadSanitizer, TellsADataRace) {
  SKIP_WITHOUT_ROOM(peak, "a data race under ThreadSanitizer in the emulator");
  const child_result r = run_child(under_tsan(RACY_TSAN));
  SKIP_WHERE_THE_RUNTIME_FAILED(r);
  EXPECT_NE(r.err.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << r.err;
  EXPECT_TRUE(r.exited && r.status != 0) << "status " << r.status;
}

TEST(EmulatedThreadSanitizer, TicktrioWhole) {
  SKIP_WITHOUT_ROOM(peak, "ticktrio under ThreadSanitizer in the emulator");
  const child_result r = run_child(under_tsan(TICKTRIO_TSAN));
  SKIP_WHERE_THE_RUNTIME_FAILED(r);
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
  SKIP_WHERE_THE_RUNTIME_FAILED(r);
  std::cout << "peak " << (r.peak_rss >> 20) << " MiB\n";
  EXPECT_EQ(r.err, "");
  EXPECT_GE(occurrences(r.out, "capacity grow: "), 12U)
      << "status " << r.status << (r.hit_memory_cap ? ", past the memory cap" : "") << ", peak "
      << (r.peak_rss >> 20) << " MiB";
}

}  // namespace
