#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <new>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "child.hpp"
#include "room_skip.hpp"
#include "sizing.hpp"
#include "skip_reasons.hpp"

namespace {

TEST(Fillwatch, AnnouncesTheTableOnceThenOnlyTheObserverWrites) {
  if (std::string_view(DEMOS_JUDGE) == "tsan") GTEST_SKIP() << skip_fill_judged_by_its_lesson;
  SKIP_WITHOUT_ROOM(big_table_need(), "fillwatch's table");
  child_options o = big_table_child(FILLWATCH);
  // Lines after main's join too: how many come during the fill depends on
  // the time the observer gets, little on a busy machine.
  o.event = steps({"join", "lines 200"});
  const child_result r = run_child(o);
  ASSERT_FALSE(r.hit_memory_cap) << "fillwatch took more than the " << (o.max_rss >> 20)
                                 << " MiB it may take";
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.main_waited) << "the fill did not end in time";

  std::istringstream lines(whole_lines(r.out));
  std::string first, line, observation;
  ASSERT_TRUE(std::getline(lines, first));
  EXPECT_EQ(first, "b init done.");
  int count = 0;
  while (std::getline(lines, line)) {
    if (observation.empty()) observation = line;
    ASSERT_EQ(line, observation) << "line " << count + 2 << " differs";
    ++count;
  }
  EXPECT_GT(count, 100);
  const std::string head = "thread 1, vec.size() = 100000, begin addr: 0x";
  EXPECT_EQ(observation.substr(0, head.size()), head);
  EXPECT_EQ(observation.substr(observation.size() - 16), ", vec[-1][0] = 0");
}

TEST(Fillwatch, RefusesATableThatWillNotFit) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  // Where less than the limit is free, another limit binds first.
  SKIP_WITHOUT_ROOM(std::uint64_t{1} << 30, "fillwatch under a 1 GiB address-space limit");
  child_options o = big_table_child(FILLWATCH);
  o.address_space = std::size_t{1} << 30;
  const child_result r = run_child(o);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  int needs = 0, leaves = 0, fit = 0, end = 0;
  std::sscanf(r.err.c_str(),
              "fillwatch: cannot size the table: it needs %d MiB and the address-space limit "
              "leaves %d MiB, enough for %d of its 100000 rows\n%n",
              &needs, &leaves, &fit, &end);
  // %n stores its position only if everything before it matched, so end stays 0 on a mismatch. Its
  // equality with the size rules out further text after the message.
  ASSERT_TRUE(end > 0 && static_cast<std::size_t>(end) == r.err.size()) << r.err;
  EXPECT_EQ(needs, 2344) << "2343.4 MiB, told rounded up";
  // A row takes 24548 bytes of floats and a row object of 24; what is left
  // is told rounded down to the MiB.
  EXPECT_LE(std::uint64_t{24572} * fit, std::uint64_t(leaves + 1) << 20);
  // With 950 MiB told, for example, the two bounds admit 40539 to 40582 rows, the spread that
  // rounding to the MiB leaves.
  EXPECT_GT(std::uint64_t{24572} * (fit + 1), std::uint64_t(leaves) << 20);
  // The limit less its sixteenth, 64 MiB, and less what the process maps at
  // its start, a few MiB.
  EXPECT_LT(leaves, 1024 - 64) << "what the process maps already was not counted";
  EXPECT_GT(leaves, 1024 - 64 - 32);
}

struct sizing_case {
  const char* name;
  // A function rather than a list, so that a case can also throw while the limits are read; the
  // sizing has to turn that into a message and a false result.
  std::function<std::vector<limit_reading>()> read;
  std::string err;  // after "fillwatch_test: cannot size the table: "; empty if it is sized
  friend void PrintTo(const sizing_case& c, std::ostream* os) { *os << c.name; }
};

class SizingWithinBudget : public testing::TestWithParam<sizing_case> {};

// 1000 rows of 1000 floats take 3929.7 KiB.
TEST_P(SizingWithinBudget, SizesTheTableOrTellsWhyNot) {
  table b;
  budget g;
  g.read = GetParam().read;
  // Read again by size alone: a pause on a busy processor would read early.
  g.clock_now = [] { return budget::clock::time_point{}; };
  testing::internal::CaptureStderr();
  const bool sized = size_within_budget(b, 1000, 1000, g);
  const std::string err = testing::internal::GetCapturedStderr();
  if (GetParam().err.empty()) {
    EXPECT_TRUE(sized);
    EXPECT_EQ(err, "");
    EXPECT_EQ(b.size(), 1000U);
  } else {
    EXPECT_FALSE(sized);
    EXPECT_EQ(err, "fillwatch_test: cannot size the table: " + GetParam().err + "\n");
    EXPECT_EQ(b.capacity(), 0U) << "what the table took was not released";
  }
}

constexpr std::uint64_t MiB = 1024 * 1024;

INSTANTIATE_TEST_SUITE_P(
    Budgets, SizingWithinBudget,
    testing::Values(
        sizing_case{"fits",
                    [] {
                      return std::vector<limit_reading>{{"address-space limit", 8 * MiB, 0, 0}};
                    },
                    ""},
        // 10 MiB less 1 MiB kept and 7.5 MiB used leaves 1.5 MiB.
        sizing_case{
            "refused",
            [] {
              return std::vector<limit_reading>{
                  {"address-space limit", 10 * MiB, 7 * MiB + MiB / 2, 1 * MiB}};
            },
            "it needs 3930 KiB and the address-space limit leaves 1536 KiB, enough for 390 of "
            "its 1000 rows"},
        sizing_case{
            "refused_with_less_than_a_mib_left",
            [] {
              return std::vector<limit_reading>{
                  {"address-space limit", 10 * MiB, 8 * MiB + MiB / 2, 1 * MiB}};
            },
            "it needs 3930 KiB and the address-space limit leaves 512 KiB, enough for 130 of "
            "its 1000 rows"},
        // The first reading leaves room for the table; the one after 128 KiB
        // of growth, a 64th of that room, shows another program's 7 MiB,
        // and so do all after it while the sizing waits.
        sizing_case{
            "memory_runs_short_while_it_sizes",
            [reads = 0]() mutable {
              const std::uint64_t others = ++reads == 1 ? 0 : 7 * MiB;
              return std::vector<limit_reading>{{"address-space limit", 8 * MiB, others, 0}};
            },
            "memory ran short while it sized: it needs 3930 KiB and, at 26 of its "
            "1000 rows, the address-space limit leaves 1149 KiB"},
        // The other program has let its 7 MiB go by the next reading.
        sizing_case{
            "memory_comes_back_while_it_sizes",
            [reads = 0]() mutable {
              const std::uint64_t others = ++reads == 2 ? 7 * MiB : 0;
              return std::vector<limit_reading>{{"address-space limit", 8 * MiB, others, 0}};
            },
            ""},
        sizing_case{"memory_runs_out",
                    []() -> std::vector<limit_reading> { throw std::bad_alloc(); },
                    "out of memory (it needs 3930 KiB)"},
        sizing_case{
            "a_limit_that_cannot_be_read",
            []() -> std::vector<limit_reading> { throw std::runtime_error("unreadable limit"); },
            "unreadable limit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Sizing, GivesExactCapacitiesAndTheFillStoresColumnIndices) {
  table b;
  std::mutex m;
  size_table(b, 7, 9);
  ASSERT_EQ(b.size(), 7U);
  // Growth by doubling would end at 8 rows and 16 floats, so 7 and 9 show that the room was
  // reserved exactly.
  EXPECT_EQ(b.capacity(), 7U);
  for (const auto& row : b) {
    ASSERT_EQ(row.size(), 9U);
    EXPECT_EQ(row.capacity(), 9U);
    EXPECT_EQ(row, std::vector<float>(9, 0.0f));
  }
  fill(b, m, 7, 9);
  // Row 5, column 7 tells a stored column index from a row index.
  EXPECT_EQ(b[5][7], 7.0f);
  for (const auto& row : b) EXPECT_EQ(row, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(b.capacity(), 7U);
}

}  // namespace
