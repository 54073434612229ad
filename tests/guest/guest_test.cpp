// The real programs on a real cgroup v2 kernel, booted under qemu: each case
// runs one program in a memory cgroup with the case's limits, and checks
// what the program said, what it wrote after, and that the kernel neither
// throttled nor killed anything in the cgroup.
#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "room_skip.hpp"
#include "told_size.hpp"

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;

enum class outcome {
  stops,    // growwatch stops appending and the observer goes on
  refuses,  // fillwatch refuses the table and ends
  sizes,    // fillwatch sizes and fills the table under the observer
};

struct guest_case {
  const char* name;
  const char* program;
  // Files below the cgroup above the program's, "case", and their values.
  const char* limits;
  // vm.overcommit_ratio under strict overcommit, or "none" for the default mode.
  const char* overcommit;
  bool own_namespace;  // as in a container
  outcome expected;
  const char* limit;        // the limit the message names
  std::uint64_t limit_mib;  // 0 for the commit limit: the one the guest has
  int copies = 1;           // started at once
  friend void PrintTo(const guest_case& c, std::ostream* os) { *os << c.name; }
};

// What the guest told on its console: the values of its "demos: what: value"
// lines, by what.
using told = std::map<std::string, std::vector<std::string>>;

told boot(const guest_case& c) {
  // A kernel that locks up panics, and the guest ends at once.
  const std::string append =
      std::string("console=ttyS0 quiet panic=-1 softlockup_panic=1") +
      " demos_program=" + c.program + " demos_limits=" + c.limits +
      " demos_overcommit=" + c.overcommit + " demos_namespace=" + (c.own_namespace ? "1" : "0") +
      " demos_until=" + (c.expected == outcome::stops ? "stderr" : "stdout") +
      " demos_copies=" + std::to_string(c.copies);
  // No devices but the serial console, which is standard output. One host
  // thread runs both processors in turn: with a thread for each, a guest
  // processor was once seen spinning in the kernel for good.
  std::vector<std::string> qemu = {GUEST_QEMU, "-accel", "tcg,thread=single", "-smp", "2"};
  qemu.insert(qemu.end(), {"-m", "4G", "-nodefaults", "-no-user-config", "-display", "none"});
  qemu.insert(qemu.end(), {"-serial", "file:/dev/stdout", "-no-reboot", "-kernel", GUEST_KERNEL});
  qemu.insert(qemu.end(), {"-initrd", GUEST_INITRAMFS, "-append", append});
  child_options o(qemu);
  // The guest's RAM that the program touches, and qemu's translated code.
  o.max_rss = std::size_t{6} << 30;
  o.deadline = std::chrono::minutes(12);
  o.event = steps({"output \"demos: done\""});
  const child_result r = run_child(o);
  told t;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.starts_with("demos: ")) continue;
    const auto colon = line.find(": ", 7);
    if (colon == std::string::npos) continue;
    t[line.substr(7, colon - 7)].push_back(line.substr(colon + 2));
  }
  if (!r.reached) t["error"].push_back("the guest did not finish: " + r.out + r.err);
  return t;
}

std::vector<std::string> all(const told& t, const std::string& what) {
  const auto it = t.find(what);
  return it == t.end() ? std::vector<std::string>{} : it->second;
}

std::string first(const told& t, const std::string& what) {
  const auto values = all(t, what);
  return values.empty() ? "" : values.front();
}

// The value after "name" or "name=" in a line of space-separated fields.
std::string field(const std::string& line, const std::string& name) {
  std::istringstream fields(line);
  for (std::string word; fields >> word;) {
    if (word == name && fields >> word) return word;
    if (word.starts_with(name + "=")) return word.substr(name.size() + 1);
  }
  return "";
}

// The lines standard output brought, as "count line" runs of equal lines:
// the run that matches `line`, and how many lines are in the other runs.
std::pair<int, int> runs(const told& t, const std::regex& line) {
  int matching = 0, others = 0;
  for (const std::string& run : all(t, "lines")) {
    const auto space = run.find(' ');
    const int count = std::stoi(run.substr(0, space));
    if (std::regex_match(run.substr(space + 1), line))
      matching += count;
    else
      others += count;
  }
  return {matching, others};
}

class CgroupV2Guest : public testing::TestWithParam<guest_case> {};

TEST_P(CgroupV2Guest, StaysWithinTheLimitsAndTellsWhichBinds) {
  // Its 4 GiB of RAM, and qemu beside it.
  SKIP_WITHOUT_ROOM(std::uint64_t{4608} << 20, "a guest of 4 GiB");
  const guest_case& c = GetParam();
  const told t = boot(c);
  ASSERT_EQ(t.count("error"), 0U) << t.at("error").front();
  const std::vector<std::string> err = all(t, "stderr");
  const std::string pressure = first(t, "memory.pressure");
  const std::uint64_t peak = std::strtoull(first(t, "memory.peak").c_str(), nullptr, 10);
  // The figures, for anyone measuring: ctest -R CgroupV2Guest -V.
  std::cout << c.name << ": " << first(t, "seconds") << " s to the event, peak " << peak / MiB
            << " MiB, memory pressure " << pressure << (err.empty() ? "" : "\n  " + err[0]) << "\n";

  // The kernel never acted: no throttling past memory.high, no reclaim at
  // memory.max, no out-of-memory kill, and little time stalled on memory.
  const std::string events = first(t, "memory.events");
  for (const char* event : {"high", "max", "oom", "oom_kill"})
    EXPECT_EQ(field(events, event), "0") << event << " in " << events;
  EXPECT_LT(std::strtod(field(pressure, "avg10").c_str(), nullptr), 10.0)
      << "desktop out-of-memory daemons act at 50 %: " << pressure;
  const bool commit = c.limit_mib == 0;
  const std::uint64_t commit_kib = std::strtoull(first(t, "commit limit").c_str(), nullptr, 10);
  const std::uint64_t limit_mib = commit ? commit_kib / 1024 : c.limit_mib;
  EXPECT_LT(peak, limit_mib * MiB);
  if (commit) {
    std::cout << "  commit limit " << limit_mib << " MiB, " << first(t, "committed")
              << " kB committed after the event, another program took "
              << first(t, "another program took") << "\n";
    EXPECT_EQ(first(t, "another program took"), std::to_string(commit_kib * 1024 / 16))
        << "no room left for the others";
  }

  // Within the share kept of the limit (a sixteenth of a cgroup's, an eighth
  // of the commit limit), less what the program had taken before; for the
  // commit limit, which counts every program's commitments, less the
  // others' too.
  const std::uint64_t others =
      commit ? std::strtoull(first(t, "committed before").c_str(), nullptr, 10) / 1024 : 0;
  const std::uint64_t headroom = limit_mib - limit_mib / (commit ? 8 : 16) - others;
  const std::string ended = first(t, "ended");
  int rows = 0;
  unsigned long long mib = 0;
  switch (c.expected) {
    case outcome::stops: {
      ASSERT_EQ(err.size(), 1U) << "no stop";
      char amount[24] = {};
      char unit[8] = {};
      ASSERT_EQ(std::sscanf(err[0].c_str(),
                            "growwatch: stopped appending at %d rows: the next row would take "
                            "the table past the %23[0-9.] %7s",
                            &rows, amount, unit),
                3)
          << err[0];
      EXPECT_EQ(err[0], "growwatch: stopped appending at " + std::to_string(rows) +
                            " rows: the next row would take the table past the " +
                            std::string(amount) + " " + unit + " that the " + c.limit +
                            " leaves it");
      const std::uint64_t told = told_bytes(amount, unit);
      EXPECT_LE(told, headroom * MiB);
      EXPECT_GT(told, (headroom - 16) * MiB);
      // Both true of the real bytes: the next row, with the growth that it
      // would need, would take the table, 24548 bytes of floats a row and
      // its row storage, past the figure, which is within a hundredth of a
      // MiB of the table or above it.
      const auto size = static_cast<std::uint64_t>(rows);
      const std::uint64_t capacity = std::bit_ceil(size);
      const std::uint64_t table = size * 24548 + capacity * 24;
      const std::uint64_t next = 24548 + (size == capacity ? 2 * capacity * 24 : 0);
      EXPECT_LT(table, told + MiB / 100);
      EXPECT_GT(table + next, told);
      // A pipe holds 64 KiB, some 800 of these lines: the rest came after the stop.
      const auto [after, others] =
          runs(t, std::regex("thread 1, vec\\.size\\(\\) = " + std::to_string(rows) +
                             ", begin addr: 0x[0-9a-f]+, vec\\[-1\\]\\[0\\] = " +
                             std::to_string(rows - 1)));
      EXPECT_GE(after, 1500) << "the observer did not go on after the stop";
      EXPECT_LE(others, 2) << "other lines than the two that the sample cuts";
      EXPECT_EQ(ended, "no");
      break;
    }
    case outcome::refuses: {
      ASSERT_EQ(err.size(), 1U) << "no refusal";
      const std::string refusal = "fillwatch: cannot size the table: it needs 2344 MiB and the " +
                                  std::string(c.limit) + " leaves ";
      ASSERT_TRUE(err[0].starts_with(refusal)) << err[0];
      unsigned long long fit = 0;
      int end = 0;
      std::sscanf(err[0].c_str() + refusal.size(), "%llu MiB, enough for %llu of its 100000 rows%n",
                  &mib, &fit, &end);
      EXPECT_EQ(err[0].substr(refusal.size() + static_cast<std::size_t>(end)), "") << err[0];
      // Each row takes 24548 bytes of floats and a row object of 24; what is
      // left is told rounded down to the MiB.
      EXPECT_LE(fit * 24572, (mib + 1) * MiB);
      EXPECT_GT((fit + 1) * 24572, mib * MiB);
      EXPECT_LE(mib, headroom);
      EXPECT_GT(mib, headroom - 16);
      EXPECT_TRUE(all(t, "lines").empty()) << "nothing on standard output";
      EXPECT_EQ(ended, "status 1");
      break;
    }
    case outcome::sizes: {
      EXPECT_TRUE(err.empty()) << err[0];
      EXPECT_EQ(first(t, "lines"), "1 b init done.");
      const auto [observed, others] =
          runs(t, std::regex("thread 1, vec\\.size\\(\\) = 100000, begin addr: 0x[0-9a-f]+, "
                             "vec\\[-1\\]\\[0\\] = 0"));
      EXPECT_GE(observed, 1500);
      EXPECT_LE(others, 2) << "other lines than the announcement and the one the sample cuts";
      EXPECT_EQ(ended, "no");
      break;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CgroupV2Guest,
    testing::Values(
        guest_case{"growwatch_under_memory_max", "growwatch", "case/memory.max=256M", "none", false,
                   outcome::stops, "cgroup memory limit", 256},
        guest_case{"growwatch_under_a_parents_memory_max", "growwatch", "memory.max=256M", "none",
                   false, outcome::stops, "cgroup memory limit", 256},
        guest_case{"growwatch_in_its_own_cgroup_namespace", "growwatch", "case/memory.max=256M",
                   "none", true, outcome::stops, "cgroup memory limit", 256},
        guest_case{"growwatch_under_memory_high", "growwatch", "case/memory.high=256M", "none",
                   false, outcome::stops, "cgroup throttle limit", 256},
        // A tenth of the guest's 4 GiB, no swap: a commit limit of some 400 MiB.
        guest_case{"growwatch_under_strict_overcommit", "growwatch", "", "10", false,
                   outcome::stops, "commit limit", 0},
        guest_case{"fillwatch_refused_by_memory_max", "fillwatch", "case/memory.max=2G", "none",
                   false, outcome::refuses, "cgroup memory limit", 2048},
        guest_case{"fillwatch_refused_by_a_parents_memory_high", "fillwatch", "memory.high=2G",
                   "none", false, outcome::refuses, "cgroup throttle limit", 2048},
        guest_case{"fillwatch_refused_by_the_commit_limit", "fillwatch", "", "50", false,
                   outcome::refuses, "commit limit", 0},
        guest_case{"fillwatch_sized_under_memory_max", "fillwatch", "case/memory.max=3G", "none",
                   false, outcome::sizes, "cgroup memory limit", 3072}),
    [](const auto& info) { return std::string(info.param.name); });

struct copies_case {
  const char* name;
  const char* program;
  int copies;
  const char* limits;
  std::uint64_t limit_mib;  // of memory.max
  int sized;                // of fillwatch's copies; the others refuse
  friend void PrintTo(const copies_case& c, std::ostream* os) { *os << c.name; }
};

class CgroupV2GuestCopies : public testing::TestWithParam<copies_case> {};

// Copies started at once in one cgroup: each stops or refuses with its
// message, those that fit are sized, and the kernel never acts on the
// group; at its peak the group kept the programs' reserve free but for a
// sixteenth of it, for the 64 KiB that the budget lets each copy take past
// it and the memory that the kernel charges ahead.
TEST_P(CgroupV2GuestCopies, StartedAtOnceStayWithinTheLimitTogether) {
  SKIP_WITHOUT_ROOM(std::uint64_t{4608} << 20, "a guest of 4 GiB");
  const copies_case& c = GetParam();
  const bool grows = std::string(c.program) == "growwatch";
  const told t =
      boot({c.name, c.program, c.limits, "none", false, grows ? outcome::stops : outcome::sizes,
            "cgroup memory limit", c.limit_mib, c.copies});
  ASSERT_EQ(t.count("error"), 0U) << t.at("error").front();
  const std::uint64_t peak = std::strtoull(first(t, "memory.peak").c_str(), nullptr, 10);
  std::cout << c.name << ": " << first(t, "seconds") << " s to the event, peak " << peak / MiB
            << " MiB\n";
  const std::string events = first(t, "memory.events");
  for (const char* event : {"high", "max", "oom", "oom_kill"})
    EXPECT_EQ(field(events, event), "0") << event << " in " << events;
  const std::uint64_t limit = c.limit_mib * MiB;
  EXPECT_LE(peak, limit - limit / 16 + limit / 256) << "the reserve was not kept";

  const std::regex stop(
      "growwatch: stopped appending at [0-9]+ rows: the next row would take the table past the "
      "[0-9.]+ [KM]iB that the cgroup memory limit leaves it");
  const std::regex refusal(
      "fillwatch: cannot size the table: (memory ran short while it sized: it needs 2344 MiB and, "
      "at [0-9]+ of its 100000 rows, the cgroup memory limit leaves [0-9]+ MiB|it needs 2344 MiB "
      "and the cgroup memory limit leaves [0-9]+ MiB, enough for [0-9]+ of its 100000 rows)");
  int sized = 0;
  for (int i = 1; i <= c.copies; ++i) {
    const std::string copy = "copy " + std::to_string(i);
    const std::vector<std::string> err = all(t, copy + " stderr");
    const std::string ended = first(t, copy + " ended");
    for (const std::string& line : err) std::cout << "  " << copy << ": " << line << "\n";
    if (grows) {
      ASSERT_EQ(err.size(), 1U) << copy << " did not stop";
      EXPECT_TRUE(std::regex_match(err[0], stop)) << err[0];
      EXPECT_EQ(ended, "no") << copy;
    } else if (first(t, copy + " first line") == "b init done.") {
      ++sized;
      EXPECT_TRUE(err.empty()) << err[0];
      EXPECT_EQ(ended, "no") << copy;
    } else {
      ASSERT_EQ(err.size(), 1U) << copy << " was neither sized nor refused";
      EXPECT_TRUE(std::regex_match(err[0], refusal)) << err[0];
      EXPECT_EQ(ended, "status 1") << copy;
    }
  }
  EXPECT_EQ(sized, c.sized);
}

// The eight copies under 1 GiB: their fixed memory, beside the tables, is
// too large a share of a smaller limit for the check of the reserve kept.
INSTANTIATE_TEST_SUITE_P(Cases, CgroupV2GuestCopies,
                         testing::Values(copies_case{"growwatch_x8_under_memory_max", "growwatch",
                                                     8, "case/memory.max=1G", 1024, 0},
                                         // Room for one table of 2344 MiB in 2880.
                                         copies_case{"fillwatch_x2_under_memory_max", "fillwatch",
                                                     2, "case/memory.max=3G", 3072, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
