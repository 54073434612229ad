#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "child.hpp"
#include "grammars.hpp"
#include "interleave.hpp"

namespace {

using namespace std::chrono_literals;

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

// One run of the real program, shared by the tests that read its output:
// several seconds, its memory bounded by an address-space limit where the
// build allows one and by the test's cap on resident memory.
class GrowwatchRun : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    child_options o({GROWWATCH});
    if (!sanitized_build()) o.address_space = std::size_t{1536} << 20;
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
  EXPECT_FALSE(run_.exited) << "growwatch ended by itself: " << run_.err;
  ASSERT_FALSE(pieces_.readings.empty()) << pieces_.error;
  EXPECT_GT(pieces_.readings.front()[0].finished, 1000U) << "too few observation lines";
}

TEST_F(GrowwatchRun, ReportsShowTheRowsMovingAndTheFloatsStaying) {
  ASSERT_FALSE(reports_.readings.empty()) << fault_ << "\n" << reports_.error;
  std::size_t most = 0;
  for (const auto& reading : reports_.readings) most = std::max(most, reading[1].kept().size());
  EXPECT_GE(most, 12U) << "too few growth reports";
}

TEST(Growwatch, StopsAppendingBeforeMemoryRunsOutAndGoesOnObserving) {
  if (sanitized_build()) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  child_options o({GROWWATCH});
  o.deadline = 2s;
  o.address_space = std::size_t{768} << 20;
  const child_result r = run_child(o);
  int rows = 0, budget = 0, end = 0;
  std::sscanf(r.err.c_str(),
              "growwatch: stopped appending at %d rows: the next row would take the table past "
              "the %d MiB that the address-space limit leaves it\n%n",
              &rows, &budget, &end);
  ASSERT_TRUE(end > 0 && static_cast<std::size_t>(end) == r.err.size()) << r.err;
  EXPECT_GT(rows, 20000) << "768 MiB hold more rows";
  EXPECT_FALSE(r.exited);
  const std::string last = "thread 1, vec.size() = " + std::to_string(rows) + ", begin addr: ";
  const std::string out = whole_lines(r.out);
  const auto tail = out.substr(out.rfind('\n', out.size() - 2) + 1);
  EXPECT_EQ(tail.substr(0, last.size()), last);
  EXPECT_NE(tail.find(", vec[-1][0] = " + std::to_string(rows - 1) + "\n"), std::string::npos)
      << tail;
}

TEST(Growwatch, EndsQuietlyWhenItsReaderGoesAway) {
  child_options o({GROWWATCH});
  o.close_stdout = true;
  const child_result r = run_child(o);
  EXPECT_FALSE(r.exited);
  EXPECT_EQ(r.status, SIGPIPE);
  EXPECT_EQ(r.err, "");
}

}  // namespace
