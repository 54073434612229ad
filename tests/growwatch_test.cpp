#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "grammars.hpp"
#include "interleave.hpp"
#include "room_skip.hpp"
#include "told_size.hpp"

namespace {

std::uint64_t hex(const std::string& s) { return std::stoull(s, nullptr, 16); }

// Empty if the newest growth report is what the table's growth gives after
// the ones before it, else what is wrong.
std::string report_fault(const records& reports) {
  const std::size_t k = reports.size() - 1;
  const auto& r = reports[k];
  const std::string at = "report " + std::to_string(k) + ": ";
  if (r[4] != std::to_string(std::uint64_t{1} << k)) return at + "capacity " + r[4];
  if (hex(r[1]) != hex(r[0]) + sizeof(std::vector<float>))
    return at + "row 1 is not one row object after row 0";
  if (hex(r[3]) != hex(r[2]) + 4) return at + "element 1 is not 4 bytes after element 0";
  if (r[2] != reports[0][2]) return at + "row 0's floats moved";
  if (k > 0 && r[0] == reports[k - 1][0]) return at + "the row storage did not move";
  return {};
}

// One run of the real program, shared by the tests that read its output,
// until it has written 12 growth reports and 1000 observation lines; its
// memory bounded by an address-space limit where the build allows one and
// by the test's cap on resident memory.
class GrowwatchRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    child_options o({GROWWATCH});
    if (!no_address_space_limit()) o.address_space = std::size_t{768} << 20;
    o.max_rss = std::size_t{sanitized_build() ? 2 : 1} << 30;
    o.ends_on = "growwatch: ";
    // Its stop ends the growth reports, not the observer's lines: where the
    // reports written before it are enough, the run reads on.
    o.event_can_follow = [](const std::string&, const std::string& err) {
      const auto at = err.find("growwatch: stopped appending at ");
      int rows = 0;
      return at != std::string::npos &&
             std::sscanf(err.c_str() + at, "growwatch: stopped appending at %d", &rows) == 1 &&
             std::bit_width(static_cast<unsigned>(rows)) > 12;
    };
    // One more of each than the checks below need.
    o.event = steps({"output \"capacity grow: \" 13", "output \"thread 1, vec.size() = \" 1001"});
    run_ = run_child(o);
    const std::string out = whole_lines(run_.out);
    pieces_ = parse_interleaved(out, growwatch_threads());
    reports_ = parse_interleaved(out, growwatch_threads([](const records& reports) {
                                   fault_ = report_fault(reports);
                                   return fault_.empty();
                                 }));
  }
  static inline child_result run_;
  static inline parse_result pieces_, reports_;
  static inline std::string fault_;
};

TEST_F(GrowwatchRun, EveryPieceHasItsFormAndIntegersAreDecimal) {
  ASSERT_FALSE(has_sanitizer_report(run_.err)) << run_.err;
  ASSERT_TRUE(run_.reached) << "12 reports and 1000 lines did not come: " << run_.err;
  ASSERT_FALSE(run_.ended_on_message) << run_.err;
  ASSERT_FALSE(pieces_.readings.empty()) << pieces_.error;
  EXPECT_GT(pieces_.readings.front()[0].finished, 1000U) << "too few observation lines";
}

TEST_F(GrowwatchRun, ReportsShowTheRowsMovingAndTheFloatsStaying) {
  ASSERT_FALSE(reports_.readings.empty()) << fault_ << "\n" << reports_.error;
  std::size_t most = 0;
  for (const auto& reading : reports_.readings) most = std::max(most, reading[1].kept().size());
  EXPECT_GE(most, 12U) << "too few growth reports";
}

// Where less than the limit is free, another limit binds first.
constexpr std::uint64_t limit_room = std::uint64_t{1} << 30;

TEST(Growwatch, StopsAppendingBeforeMemoryRunsOutAndGoesOnObserving) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  SKIP_WITHOUT_ROOM(limit_room, "growwatch under a 768 MiB address-space limit");
  child_options o({GROWWATCH});
  o.address_space = std::size_t{768} << 20;
  // The event: the stop message, then an observation line of the table as
  // it stands, begun after the message came.
  int rows = 0;
  std::size_t mark = std::string::npos;
  o.enough = [&](const std::string& out, const std::string& err) {
    if (mark == std::string::npos) {
      if (err.empty() || err.back() != '\n') return false;
      mark = out.size();
      std::sscanf(err.c_str(), "growwatch: stopped appending at %d", &rows);
    }
    const std::string line = "thread 1, vec.size() = " + std::to_string(rows) + ", begin addr: ";
    const auto at = out.find(line, mark);
    return at != std::string::npos && out.find('\n', at) != std::string::npos;
  };
  const child_result r = run_child(o);
  ASSERT_TRUE(r.enough) << "no stop and later line before the deadline: " << r.err;
  char amount[24] = {};
  char unit[8] = {};
  int end = 0;
  std::sscanf(r.err.c_str(),
              "growwatch: stopped appending at %d rows: the next row would take the table past "
              "the %23[0-9.] %7s that the address-space limit leaves it\n%n",
              &rows, amount, unit, &end);
  ASSERT_TRUE(end > 0 && static_cast<std::size_t>(end) == r.err.size()) << r.err;
  EXPECT_GT(rows, 20000) << "768 MiB hold more rows";
  // Both true of the real bytes: the next row would take the table, its
  // rows' floats and its row storage, past the figure, which is within a
  // hundredth of a MiB of the table or above it.
  const std::uint64_t told = told_bytes(amount, unit);
  const auto size = static_cast<std::uint64_t>(rows);
  const std::uint64_t capacity = std::bit_ceil(size);
  const std::uint64_t table = size * 6137 * sizeof(float) + capacity * 24;
  const std::uint64_t next = 6137 * sizeof(float) + (size == capacity ? 2 * capacity * 24 : 0);
  EXPECT_LT(table, told + (1 << 20) / 100) << r.err;
  EXPECT_GT(table + next, told) << r.err;
  EXPECT_FALSE(r.exited);
  const std::string last = "thread 1, vec.size() = " + std::to_string(rows) + ", begin addr: ";
  const std::string out = whole_lines(r.out);
  const auto tail = out.substr(out.rfind('\n', out.size() - 2) + 1);
  EXPECT_EQ(tail.substr(0, last.size()), last);
  EXPECT_NE(tail.find(", vec[-1][0] = " + std::to_string(rows - 1) + "\n"), std::string::npos)
      << tail;
}

// After its stop, main tells it once and waits for the observer, and the
// table stays as it stood: seen for a while after main waits, not only up to
// the message.
TEST(Growwatch, StopsOnceThenWaitsWithTheTableAsItStands) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  SKIP_WITHOUT_ROOM(limit_room, "growwatch under a 768 MiB address-space limit");
  child_options o({GROWWATCH});
  o.address_space = std::size_t{768} << 20;
  o.event = steps({"join", "lines 2000"});
  // A second line on standard error shows a fault already.
  o.enough = [](const std::string&, const std::string& err) { return occurrences(err, "\n") > 1; };
  const child_result r = run_child(o);
  ASSERT_FALSE(r.enough) << "more than one stop message: " << r.err.substr(0, 400);
  ASSERT_TRUE(r.main_waited) << "main did not wait after its stop: " << r.err;
  int rows = 0, end = 0;
  std::sscanf(r.err.c_str(), "growwatch: stopped appending at %d rows: %*[^\n]\n%n", &rows, &end);
  ASSERT_TRUE(end > 0 && static_cast<std::size_t>(end) == r.err.size()) << r.err;
  ASSERT_GT(rows, 0) << r.err;

  const std::string out = whole_lines(r.out);
  std::size_t from = r.out_at_wait;
  if (from > 0 && out[from - 1] != '\n') from = out.find('\n', from) + 1;
  std::istringstream lines(out.substr(std::min(from, out.size())));
  std::string line, first;
  int count = 0;
  while (std::getline(lines, line)) {
    if (first.empty()) first = line;
    ASSERT_EQ(line, first) << "line " << count << " after main waited differs";
    ++count;
  }
  EXPECT_GE(count, 2000);
  const std::string head = "thread 1, vec.size() = " + std::to_string(rows) + ", begin addr: ";
  EXPECT_TRUE(first.starts_with(head)) << first;
  EXPECT_TRUE(first.ends_with(", vec[-1][0] = " + std::to_string(rows - 1))) << first;
}

// The README's way to see the growth reports and the stop apart from the
// observation lines, run as it stands there: its bounded run, from the
// subshell that sets its limit on.
TEST(Growwatch, TheReadmeFilterShowsTheReportsAndTheStop) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  SKIP_WITHOUT_ROOM(limit_room, "growwatch under a 768 MiB address-space limit");
  std::ifstream readme(README);
  const std::string program = "build/release/growwatch/growwatch";
  std::string command;
  for (std::string line; std::getline(readme, line);) {
    const std::size_t at = line.find("(ulimit -d ");
    if (line.starts_with("    ") && at != std::string::npos && line.ends_with(")") &&
        line.find("; " + program + " 2>&1 | grep ") != std::string::npos)
      command = line.substr(at);
  }
  ASSERT_FALSE(command.empty()) << "no filtered growwatch command in " << README;
  command.replace(command.find(program), program.size(), GROWWATCH);

  child_options o({"/bin/bash", "-c", command});
  o.address_space = std::size_t{768} << 20;
  o.event = steps({"output \"growwatch: stopped appending at \""});
  const child_result r = run_child(o);
  ASSERT_TRUE(r.reached) << "no stop message came through the filter: " << r.out;
  std::istringstream lines(r.out);
  int reports = 0;
  std::string line;
  while (std::getline(lines, line) && !line.starts_with("growwatch: ")) {
    EXPECT_NE(line.find(", capacity grow: "), std::string::npos) << line;
    ++reports;
  }
  int rows = 0;
  ASSERT_EQ(std::sscanf(line.c_str(), "growwatch: stopped appending at %d rows", &rows), 1) << line;
  EXPECT_EQ(reports, std::bit_width(static_cast<unsigned>(rows))) << "one report per growth";
  EXPECT_FALSE(std::getline(lines, line)) << "after the stop only observation lines come";
}

TEST(Growwatch, EndsQuietlyWhenItsReaderGoesAway) {
  child_options o({GROWWATCH});
  o.close_stdout_when = [](const std::string&, const std::string&) { return true; };
  const child_result r = run_child(o);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, signal_status(SIGPIPE));
  EXPECT_EQ(r.err, "");
}

}  // namespace
