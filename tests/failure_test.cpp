// Failures every program must tell: one line on standard error, status 1.
#include <gtest/gtest.h>

#include <string>

#include "child.hpp"

namespace {

struct failure_case {
  const char* name;
  const char* program;
  bool output_full;      // standard output is /dev/full
  bool thread_fails;     // the first thread creation fails
  std::string err, out;  // what the program writes
  friend void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }
};

class Failure : public testing::TestWithParam<failure_case> {};

TEST_P(Failure, IsToldOnStandardErrorWithStatusOne) {
  const failure_case& c = GetParam();
  if (c.thread_fails && sanitized_build())
    GTEST_SKIP() << "the sanitizers must be the first library loaded";
  child_options o = big_table_child(c.program);
  if (c.output_full) o.stdout_path = "/dev/full";
  if (c.thread_fails) o.env = {"LD_PRELOAD=" FAIL_THREAD, "FAIL_THREAD_AT=1"};
  const child_result r = run_child(o);
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, c.out);
}

const std::string full = ": write error: No space left on device\n";
const std::string no_observer =
    ": cannot start the observer thread: Resource temporarily unavailable\n";

INSTANTIATE_TEST_SUITE_P(
    Programs, Failure,
    testing::Values(failure_case{"growwatch_full", GROWWATCH, true, false, "growwatch" + full, ""},
                    failure_case{"fillwatch_full", FILLWATCH, true, false, "fillwatch" + full, ""},
                    failure_case{"ticktrio_full", TICKTRIO, true, false, "ticktrio" + full, ""},
                    failure_case{"growwatch_thread", GROWWATCH, false, true,
                                 "growwatch" + no_observer, ""},
                    failure_case{"fillwatch_thread", FILLWATCH, false, true,
                                 "fillwatch" + no_observer, "b init done.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
