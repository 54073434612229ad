/*
 * Runs ticktrio as a child process and checks its output, whose lines may come in a different
 * order from run to run. The tests therefore compare no fixed text: counts_are has
 * parse_interleaved split the output among the producers in ticktrio_threads, then looks for a
 * reading with the expected line counts. One test covers a full run, the other a run in which a
 * chosen thread creation fails.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "child.hpp"
#include "interleave.hpp"

namespace {

using namespace std::chrono_literals;
using k = piece_kind;

// The three workers, each writing its lines 0 to 99 in order, the two on f2
// interchangeable, and main's last line.
const std::vector<producer> ticktrio_threads{
    producer({{k::text, "Thread 1: "}, {k::count}, {k::text, "\n"}}),
    producer({{k::text, "Thread 2: "}, {k::count}, {k::text, "\n"}}, false, 0),
    producer({{k::text, "Thread 2: "}, {k::count}, {k::text, "\n"}}, false, 0),
    producer({{k::text, "Finish!"}, {k::text, "\n"}})};

// Whether some reading of `out` has the workers finish these many lines each,
// the two f2 workers in either order.
bool counts_are(const std::string& out, std::size_t f1, std::size_t f2a, std::size_t f2b,
                std::size_t finish, std::string& why) {
  // A reading's tracks are taken in the order of ticktrio_threads: 0 is f1, 1 and 2 are f2, 3 is
  // main. Reordering that list breaks the indexes below.
  const parse_result p = parse_interleaved(out, ticktrio_threads);
  why = p.error;
  return std::any_of(p.readings.begin(), p.readings.end(), [&](const reading& r) {
    // Sorting both pairs lets 100 and 0 match 0 and 100, since the text cannot tell which f2
    // worker wrote a line.
    const auto f2 = std::minmax(r[1].finished, r[2].finished);
    return r[0].finished == f1 && f2 == std::minmax(f2a, f2b) && r[3].finished == finish &&
           std::all_of(r.begin(), r.end(), [](const track& t) { return t.at == 0; });
  });
}

TEST(Ticktrio, ThreeWorkersCountToNinetyNineThenMainFinishes) {
  child_options o({TICKTRIO});
  const child_result r = run_child(o);
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 0);
  // One worker's 100 lines at 10 ms each take 1 s; the workers overlap, so the bound is not 3 s.
  EXPECT_GE(r.elapsed, 1s) << "every line is followed by a 10 ms pause";

  // 3 workers times 100 lines, plus main's one.
  EXPECT_EQ(occurrences(r.out, "\n"), 301U);
  EXPECT_EQ(occurrences(r.out, "Thread 1: "), 100U);
  EXPECT_EQ(occurrences(r.out, "Thread 2: "), 200U);
  // Stops here on shorter output, where size() - 8 would wrap round and substr would throw.
  ASSERT_GE(r.out.size(), 8U);
  EXPECT_EQ(r.out.substr(r.out.size() - 8), "Finish!\n") << "Finish! must be the last line";
  std::string why;
  EXPECT_TRUE(counts_are(r.out, 100, 100, 100, 1, why))
      << "no interleaving of three workers counting 0 to 99 gives the output " << why;
}

struct start_failure {
  int failing_start;  // which thread creation fails
  std::size_t f1_lines, f2_lines;
  friend void PrintTo(const start_failure& c, std::ostream* os) { *os << c.failing_start; }
};

class TicktrioStart : public testing::TestWithParam<start_failure> {};

TEST_P(TicktrioStart, JoinsTheWorkersAlreadyRunningThenReportsTheFailure) {
  if (sanitized_build()) GTEST_SKIP() << skip_preload_under_sanitizer;
  const start_failure& c = GetParam();
  child_options o({TICKTRIO});
  o.env = {"LD_PRELOAD=" FAIL_THREAD, "FAIL_THREAD_AT=" + std::to_string(c.failing_start)};
  const child_result r = run_child(o);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "ticktrio: cannot start a worker thread: Resource temporarily unavailable\n");
  std::string why;
  // The third start is f2's second worker, which runs in none of the cases, hence the fixed 0; the
  // last 0 means no "Finish!" after a failure.
  EXPECT_TRUE(counts_are(r.out, c.f1_lines, c.f2_lines, 0, 0, why)) << r.out << why;
}

INSTANTIATE_TEST_SUITE_P(Failures, TicktrioStart,
                         testing::Values(start_failure{1, 0, 0}, start_failure{2, 100, 0},
                                         start_failure{3, 100, 100}),
                         [](const auto& info) {
                           return "start" + std::to_string(info.param.failing_start);
                         });

}  // namespace
