#include "budget.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <string>

#include "cgroup.hpp"
#include "kernel_files.hpp"
#include "kernel_texts.hpp"
#include "limits.hpp"
#include "told_size.hpp"

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t GiB = 1024 * MiB;
constexpr std::uint64_t most = std::numeric_limits<std::uint64_t>::max();

std::string meminfo(std::uint64_t total, std::uint64_t available) {
  return "MemTotal:       " + std::to_string(total / KiB) + " kB\nMemFree:        1 kB\n" +
         "MemAvailable:   " + std::to_string(available / KiB) + " kB\n";
}

struct headroom_case {
  const char* name;
  std::vector<limit_reading> readings;
  std::uint64_t bytes;
  std::string_view limit;
  friend void PrintTo(const headroom_case& c, std::ostream* os) { *os << c.name; }
};

class Headroom : public testing::TestWithParam<headroom_case> {};

TEST_P(Headroom, IsWhatTheTightestLimitLeavesLessItsReserve) {
  const headroom h = compute_headroom(GetParam().readings);
  EXPECT_EQ(h.bytes, GetParam().bytes);
  EXPECT_EQ(h.limit, GetParam().limit);
}

// 16 GiB of RAM with 4 GiB available: an eighth of RAM, 2 GiB, stays
// available (no processor's margin, for round figures).
const limit_reading machine = *available_memory(meminfo(16 * GiB, 4 * GiB), 0);

INSTANTIATE_TEST_SUITE_P(
    Limits, Headroom,
    testing::Values(headroom_case{"none", {}, most, "no limit"},
                    headroom_case{"memory", {machine}, 2 * GiB, "available memory"},
                    headroom_case{"tightest",
                                  {machine,
                                   {"address-space limit", 2 * GiB, 1 * GiB, 128 * MiB},
                                   {"data-size limit", 4 * GiB, 1 * GiB, 256 * MiB}},
                                  2 * GiB - 1 * GiB - 128 * MiB,
                                  "address-space limit"},
                    headroom_case{"exhausted",
                                  {{"cgroup memory limit", 1 * GiB, 1000 * MiB, 64 * MiB}},
                                  0,
                                  "cgroup memory limit"},
                    headroom_case{"no wrap near the top",
                                  {{"cgroup memory limit", most - 1, most - 2, most / 16}},
                                  0,
                                  "cgroup memory limit"}),
    [](const auto& info) {
      std::string n = info.param.name;
      std::replace(n.begin(), n.end(), ' ', '_');
      return n;
    });

TEST(MachineMemory, KeepsAnEighthOfRamAndAMarginForEachProcessorAvailable) {
  const auto r = available_memory(meminfo(24 * GiB, 20 * GiB), 15);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->limit, 24 * GiB);
  EXPECT_EQ(r->used, 4 * GiB);
  EXPECT_EQ(r->reserve, 3 * GiB + 15 * 4 * MiB);
  // Some containers show more available than in all.
  const auto odd = available_memory(meminfo(4 * GiB, 6 * GiB), 1);
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->used, 0U);
  EXPECT_EQ(compute_headroom({*odd}).bytes, 4 * GiB - 512 * MiB - 4 * MiB);
  // A small machine with many processors keeps all of it, no more.
  EXPECT_EQ(available_memory(meminfo(64 * MiB, 64 * MiB), 64)->reserve, 64 * MiB);
  EXPECT_FALSE(available_memory("MemTotal:  1 kB\n", 1));
}

struct commit_case {
  const char* name;
  std::string meminfo, overcommit_memory;
  std::optional<limit_reading> expected;
  friend void PrintTo(const commit_case& c, std::ostream* os) { *os << c.name; }
};

class CommitLimit : public testing::TestWithParam<commit_case> {};

TEST_P(CommitLimit, BindsOnlyUnderStrictOvercommitWithAnEighthKept) {
  const auto r = commit_limit(GetParam().meminfo, GetParam().overcommit_memory);
  const auto& expected = GetParam().expected;
  ASSERT_EQ(r.has_value(), expected.has_value());
  if (!r) return;
  EXPECT_EQ(r->name, "commit limit");
  EXPECT_EQ(r->limit, expected->limit);
  EXPECT_EQ(r->used, expected->used);
  EXPECT_EQ(r->reserve, expected->reserve);
}

// 8 GiB of RAM with half of it the commit limit, 1 GiB of it committed.
const std::string commit_meminfo =
    meminfo(8 * GiB, 7 * GiB) + "CommitLimit:     4194304 kB\nCommitted_AS:    1048576 kB\n";

INSTANTIATE_TEST_SUITE_P(
    Modes, CommitLimit,
    testing::Values(commit_case{"strict", commit_meminfo, "2\n",
                                limit_reading{"commit limit", 4 * GiB, 1 * GiB, 512 * MiB}},
                    commit_case{"heuristic", commit_meminfo, "0\n", std::nullopt},
                    commit_case{"always", commit_meminfo, "1\n", std::nullopt},
                    commit_case{"mode_unreadable", commit_meminfo, "", std::nullopt},
                    commit_case{"strict_without_the_figures", meminfo(8 * GiB, 7 * GiB), "2\n",
                                std::nullopt},
                    // Committed_AS passes CommitLimit when the mode is set after the commitments.
                    commit_case{"strict_and_already_past_it",
                                "CommitLimit: 1048576 kB\nCommitted_AS: 2097152 kB\n", "2\n",
                                limit_reading{"commit limit", 1 * GiB, 2 * GiB, 128 * MiB}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KernelFiles, AreReadAsTheKernelWritesThem) {
  EXPECT_EQ(kib_field(meminfo_text, "MemAvailable"), 24373624 * KiB);
  EXPECT_EQ(kib_field("VmSizeX:\t1 kB\n" + status_text, "VmSize"), 123456 * KiB);
  EXPECT_EQ(kib_field(meminfo_text, "SwapFree"), std::nullopt);
  EXPECT_EQ(kib_field("MemTotal: 18014398509481984 kB\n", "MemTotal"), std::nullopt)
      << "2^64 bytes";

  const std::string stat = "active_file 5\ninactive_file_x 9\ninactive_file 2048\n";
  EXPECT_EQ(stat_field(stat, "inactive_file"), 2048U);
  EXPECT_EQ(stat_field(stat, "total_inactive_file"), std::nullopt);

  EXPECT_EQ(cgroup_value("1073741824\n"), 1 * GiB);
  EXPECT_EQ(cgroup_value("max\n"), std::nullopt);
  EXPECT_EQ(cgroup_value("9223372036854771712\n"), std::nullopt) << "v1's 'no limit'";
}

struct working_set_case {
  const char* name;
  std::string stat;
  std::string_view key;
  std::uint64_t used;
  friend void PrintTo(const working_set_case& c, std::ostream* os) { *os << c.name; }
};

class CgroupUse : public testing::TestWithParam<working_set_case> {};

// A 4 GiB limit with 3 GiB in use, of which the inactive page cache is reclaimed first.
TEST_P(CgroupUse, IsTheUsageLessTheInactivePageCache) {
  const auto r = cgroup_limit(cgroup_throttle_limit, "4294967296\n", "3221225472\n",
                              GetParam().stat, GetParam().key);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->name, cgroup_throttle_limit);
  EXPECT_EQ(r->limit, 4 * GiB);
  EXPECT_EQ(r->used, GetParam().used);
  EXPECT_EQ(r->reserve, 256 * MiB);
}

INSTANTIATE_TEST_SUITE_P(
    Stats, CgroupUse,
    testing::Values(working_set_case{"v2", "anon 1073741824\ninactive_file 2147483648\n",
                                     "inactive_file", 1 * GiB},
                    working_set_case{"v1", "inactive_file 1024\ntotal_inactive_file 2147483648\n",
                                     "total_inactive_file", 1 * GiB},
                    working_set_case{"no_stat", "", "inactive_file", 3 * GiB},
                    working_set_case{"cache_over_usage", "inactive_file 8589934592\n",
                                     "inactive_file", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CgroupUse, UnlimitedGroupsSetNoLimit) {
  EXPECT_FALSE(cgroup_limit(cgroup_memory_limit, "max\n", "3221225472\n", "", "inactive_file"));
}

struct size_case {
  std::uint64_t bytes;
  const char* down;
  const char* up;
  friend void PrintTo(const size_case& c, std::ostream* os) { *os << c.bytes << " bytes"; }
};

class SizeText : public testing::TestWithParam<size_case> {};

// A growwatch that stops at 57 rows, 1.33 MiB, under a 10 MiB limit must
// not say that the limit leaves it 1 MiB.
TEST_P(SizeText, IsFineEnoughAndRoundedTheWayAsked) {
  EXPECT_STREQ(format_size(GetParam().bytes, rounding::down).text, GetParam().down);
  EXPECT_STREQ(format_size(GetParam().bytes, rounding::up).text, GetParam().up);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, SizeText,
    testing::Values(size_case{0, "0 bytes", "0 bytes"}, size_case{1023, "1023 bytes", "1023 bytes"},
                    size_case{1025, "1 KiB", "2 KiB"}, size_case{168 * KiB, "168 KiB", "168 KiB"},
                    size_case{57 * 24548 + 64 * 24, "1367 KiB", "1368 KiB"},
                    size_case{10 * MiB - 1, "10239 KiB", "10240 KiB"},
                    size_case{10 * MiB, "10 MiB", "10 MiB"},
                    size_case{2457200000, "2343 MiB", "2344 MiB"},
                    size_case{most, "17592186044415 MiB", "17592186044416 MiB"}));

struct ceiling_case {
  const char* name;
  std::uint64_t ceiling, table;
  const char* told;
  friend void PrintTo(const ceiling_case& c, std::ostream* os) { *os << c.name; }
};

class CeilingText : public testing::TestWithParam<ceiling_case> {};

// What growwatch's stop tells: rounded down, in whole MiB where that is not
// below the table, else in hundredths of a MiB; KiB and bytes below 10 MiB.
TEST_P(CeilingText, IsRoundedDownAndFineEnoughForTheTable) {
  EXPECT_STREQ(format_ceiling(GetParam().ceiling, GetParam().table).text, GetParam().told);
}

// The stop of an 8 GiB memory cgroup: 326694 rows and their row storage.
constexpr std::uint64_t cgroup_table = 326694 * std::uint64_t{24548} + 524288 * 24;

INSTANTIATE_TEST_SUITE_P(
    Stops, CeilingText,
    testing::Values(
        ceiling_case{"mib_boundary_between", 960 * MiB + 100, 959 * MiB, "960 MiB"},
        ceiling_case{"table_at_the_mib_boundary", 960 * MiB + 100, 960 * MiB, "960 MiB"},
        ceiling_case{"table_a_byte_past_it", 960 * MiB + 100, 960 * MiB + 1, "960.00 MiB"},
        // 93.760 MiB would be past a ceiling of 93.750 MiB.
        ceiling_case{"within_a_mib_of_the_table", 93 * MiB + 768 * KiB + 5, 93 * MiB + 760 * KiB,
                     "93.75 MiB"},
        // 7660.166 MiB, neither 7660.17 nor 7844010 KiB.
        ceiling_case{"an_8_gib_cgroup", cgroup_table + 3 * KiB, cgroup_table, "7660.16 MiB"},
        // A hundredth of a MiB is 10485.76 bytes.
        ceiling_case{"a_byte_short_of_a_hundredth", 100 * MiB + 10485, 100 * MiB + 1, "100.00 MiB"},
        ceiling_case{"a_hundredth", 100 * MiB + 10486, 100 * MiB + 1, "100.01 MiB"},
        ceiling_case{"the_largest", most, most, "17592186044415.99 MiB"},
        ceiling_case{"10_mib", 10 * MiB + 5, 10 * MiB + 1, "10.00 MiB"},
        ceiling_case{"a_byte_below_10_mib", 10 * MiB - 1, 10 * MiB - 24 * KiB, "10239 KiB"},
        ceiling_case{"below_10_mib", 1368 * KiB + 7, 1367 * KiB, "1368 KiB"},
        ceiling_case{"an_empty_table", 0, 0, "0 bytes"}),
    [](const auto& info) { return std::string(info.param.name); });

// Whatever the sizes, the stop's figure is true of the bytes, since the
// next row takes the table past the ceiling: not above the ceiling, and
// not more than a hundredth of a MiB below the table, less than a row; in
// KiB only below 10 MiB, never millions of them.
TEST(CeilingText, IsTrueOfTheBytesAndReadableAtAnySize) {
  constexpr std::uint64_t row = 24548;
  for (const std::uint64_t base : {0 * MiB, 9 * MiB, 10 * MiB, 768 * MiB, 7660 * MiB, 20 * GiB}) {
    for (std::uint64_t table = base; table < base + 3 * MiB; table += 3 * KiB + 7) {
      for (std::uint64_t past = 0; past < row; past += 997) {
        const std::uint64_t ceiling = table + past;
        const std::string text = format_ceiling(ceiling, table).text;
        const auto space = text.find(' ');
        const std::string amount = text.substr(0, space), unit = text.substr(space + 1);
        const std::uint64_t told = told_bytes(amount, unit);
        ASSERT_LE(told, ceiling) << text << " of a ceiling of " << ceiling;
        ASSERT_LT(table, told + MiB / 100) << text << " of a table of " << table;
        if (unit == "KiB") {
          ASSERT_LT(std::stoull(amount), 10240U) << text;
        }
      }
    }
  }
}

class CgroupLayout : public testing::TestWithParam<layout_case> {};

TEST_P(CgroupLayout, FindsTheLimitsThroughTheMountsUpToTheirRoot) {
  const auto files = cgroup_memory_files(GetParam().proc_self_cgroup, GetParam().mountinfo);
  std::vector<std::string> limits;
  for (const auto& f : files) limits.push_back(f.limit);
  EXPECT_EQ(limits, GetParam().limits);
  for (const auto& f : files) {
    const bool v2 = f.limit.ends_with("/memory.max");
    const std::string dir = f.limit.substr(0, f.limit.rfind('/'));
    EXPECT_EQ(f.usage, dir + (v2 ? "/memory.current" : "/memory.usage_in_bytes"));
    EXPECT_EQ(f.stat, dir + "/memory.stat");
    EXPECT_EQ(f.inactive, v2 ? "inactive_file" : "total_inactive_file");
    EXPECT_EQ(f.high, v2 ? dir + "/memory.high" : "") << "v1 has no throttle limit";
  }
}

INSTANTIATE_TEST_SUITE_P(Layouts, CgroupLayout, testing::ValuesIn(cgroup_layouts),
                         [](const auto& info) { return std::string(info.param.name); });

// A machine whose available memory the test sets, counting how often it is
// read; its time stands still, so that no pause makes a reading of its own.
struct fake_machine {
  explicit fake_machine(std::uint64_t bytes) : available(bytes) {}
  std::uint64_t available;
  int reads = 0;
  budget make() {
    budget g;
    g.read = [this] {
      ++reads;
      return std::vector<limit_reading>{*available_memory(meminfo(16 * GiB, available), 0)};
    };
    g.clock_now = [] { return budget::clock::time_point{}; };
    return g;
  }
};

TEST(Budget, RefusesWhatWouldPassTheHeadroom) {
  fake_machine machine(3 * GiB);
  budget g = machine.make();
  EXPECT_TRUE(fits(g, 0, 1 * GiB));
  EXPECT_FALSE(fits(g, 0, 1 * GiB + 1)) << "3 GiB less 2 GiB kept available leaves 1 GiB";
}

// Where no limit can be read at all, nothing may stop the table, up to the
// top of the range, however often the limits are read again.
TEST(Budget, WithoutAnyLimitLetsTheTableGrowReadingAfterReading) {
  int reads = 0;
  budget g;
  g.read = [&reads] {
    ++reads;
    return std::vector<limit_reading>{};
  };
  std::uint64_t table = 0;
  for (const std::uint64_t step : {24 * KiB, 64 * MiB, 1 * GiB, most / 4}) {
    for (int i = 0; i < 3; ++i, table += step) ASSERT_TRUE(fits(g, table, table + step)) << table;
  }
  EXPECT_TRUE(fits(g, most - 1, most));
  EXPECT_GE(reads, 4) << "read again as the table grew";
}

TEST(Budget, ReadsAgainAsTheTableGrowsAndSeesOthersTakeMemory) {
  fake_machine machine(10 * GiB);
  budget g = machine.make();
  std::uint64_t table = 0;
  for (; table < 4 * GiB && fits(g, table, table + 24 * KiB); table += 24 * KiB) {
    // As this table grows, another process takes twice as much.
    machine.available = 10 * GiB - 3 * table;
  }
  EXPECT_LT(table, 4 * GiB) << "the other process's use was not seen";
  EXPECT_GE(table, 2 * GiB);
  // A 64th of the headroom a reading leaves: some 200 readings in over 100,000 appends.
  EXPECT_LT(machine.reads, 400) << "the limits must not be read on every append";
}

// However large the headroom was at the last reading, a sudden shrink is
// seen within 64 MiB of the table's growth: a table that grew to a quarter
// of a large headroom unread would pass the reserve by gigabytes.
TEST(Budget, SeesTheHeadroomShrinkWithin64MiBOfGrowth) {
  fake_machine machine(10 * GiB);  // 8 GiB of headroom
  budget g = machine.make();
  constexpr std::uint64_t row = 24 * KiB;
  ASSERT_TRUE(fits(g, 0, row));
  std::uint64_t table = row;
  // Now another process takes all but 32 MiB of the headroom.
  for (; table < 4 * GiB; table += row) {
    machine.available = 2 * GiB + 32 * MiB - std::min(table, 2 * GiB);
    if (!fits(g, table, table + row)) break;
  }
  EXPECT_LE(table, row + 64 * MiB) << "the shrink was seen too late";
}

// Near the end of the headroom a 64th of it falls below a row, and the
// limits would be read at every append. The step's floor, 64 KiB, lets the
// table grow by at least that less a row from one reading to the next.
TEST(Budget, ReadsAtMostOnceFor64KiBLessARowAsTheHeadroomCloses) {
  constexpr std::uint64_t room = 4 * MiB;  // where a 64th of the headroom is the floor
  fake_machine machine(2 * GiB + room);
  budget g = machine.make();
  constexpr std::uint64_t row = 24548;
  std::uint64_t table = 0;
  while (fits(g, table, table + row)) {
    table += row;
    machine.available = 2 * GiB + room - table;  // the table is all that takes memory
  }
  ASSERT_GT(table + row, room) << "it stopped with room for another row";
  EXPECT_LE(machine.reads, room / (64 * KiB - row) + 1)
      << "over the last " << room / KiB << " KiB of headroom, " << table / row << " rows";
}

// growwatch's row storage doubles in one growth, 24 MiB at 1,048,576 rows:
// past the step, 10 MiB here, it is checked against a reading of its own,
// not against the last.
TEST(Budget, ChecksAGrowthLargerThanTheStepAgainstAReadingOfItsOwn) {
  fake_machine machine(2 * GiB + 640 * MiB);  // 640 MiB of headroom
  budget g = machine.make();
  constexpr std::uint64_t row = 24 * KiB;
  ASSERT_TRUE(fits(g, 0, row));
  machine.available = 2 * GiB + 16 * MiB;  // others took all but 16 MiB of it
  EXPECT_FALSE(fits(g, row, row + 24 * MiB));
  EXPECT_EQ(machine.reads, 2);
}

struct copies_case {
  const char* name;
  int copies;
  std::uint64_t headroom;
  int turn;  // rows each copy appends before the next one runs
  friend void PrintTo(const copies_case& c, std::ostream* os) { *os << c.name; }
};

class Copies : public testing::TestWithParam<copies_case> {};

// Copies of growwatch started at once on one machine, each with a budget of
// its own over the same memory, appending rows in turns: together they take
// what there is, and pass it by no more than the 64 KiB that each copy but
// one may take past a headroom that all of them read. An append takes 5 µs
// here; on a busy machine a copy's turn ends and it waits while the others
// run, with what it read gone stale.
TEST_P(Copies, TakeTheHeadroomTogetherAndPassItByLittle) {
  const int n = GetParam().copies;
  const std::uint64_t room = GetParam().headroom;
  constexpr std::uint64_t row = 24548;
  std::uint64_t taken = 0, most = 0;
  budget::clock::time_point time{};
  std::vector<budget> budgets(static_cast<std::size_t>(n));
  for (budget& g : budgets) {
    g.read = [&] { return std::vector<limit_reading>{{"available memory", room, taken, 0}}; };
    g.clock_now = [&time] { return time; };
  }
  std::vector<std::uint64_t> tables(budgets.size(), 0);
  std::vector<bool> stopped(budgets.size(), false);
  for (bool any = true; any;) {
    any = false;
    for (std::size_t i = 0; i < budgets.size(); ++i) {
      for (int r = 0; r < GetParam().turn && !stopped[i]; ++r) {
        time += std::chrono::microseconds(5);
        stopped[i] = !fits(budgets[i], tables[i], tables[i] + row);
        if (stopped[i]) continue;
        tables[i] += row;
        taken += row;
        most = std::max(most, taken);
        any = true;
      }
    }
  }
  EXPECT_LE(most, room + std::uint64_t(n - 1) * 64 * KiB) << most - room << " bytes past it";
  EXPECT_LT(room, taken + row) << "room for another row was left";
}

INSTANTIATE_TEST_SUITE_P(
    AtOnce, Copies,
    testing::Values(copies_case{"alone", 1, 8 * GiB, 1}, copies_case{"8", 8, 8 * GiB, 1},
                    copies_case{"16_in_a_1_gib_cgroup", 16, 1 * GiB - 64 * MiB, 1},
                    copies_case{"16_in_a_1_gib_cgroup_on_a_busy_machine", 16, 1 * GiB - 64 * MiB,
                                100},
                    copies_case{"64", 64, 3 * GiB, 1},
                    copies_case{"64_in_little_room", 64, 16 * MiB, 1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
