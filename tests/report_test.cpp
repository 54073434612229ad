/*
 * Checks how failures are told on standard error: or_exit ends the process with status 1 when its
 * work throws, while report_exception writes the cause and returns. Both parameterized tests draw
 * on one list of causes, so the two must give the same wording. The other tests cover work that
 * returns normally and an overlong text.
 */
#include "report.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>

#include "child.hpp"

namespace {

struct exit_case {
  const char* name;
  std::function<void()> work;
  // Used both inside a regular expression and as plain text, so it must hold no character special
  // to a regular expression.
  std::string why;  // after "report_test: cannot go on: "
  friend void PrintTo(const exit_case& c, std::ostream* os) { *os << c.name; }
};

class OrExit : public testing::TestWithParam<exit_case> {};

TEST_P(OrExit, TellsTheTrueCauseInOneLineAndEndsWithStatusOne) {
  // An emulated test cannot start itself again; it forks only.
  GTEST_FLAG_SET(death_test_style, emulated_build() ? "fast" : "threadsafe");
  EXPECT_EXIT(or_exit(GetParam().work), testing::ExitedWithCode(1),
              "^report_test: cannot go on: " + GetParam().why + "\n$");
}

INSTANTIATE_TEST_SUITE_P(
    Causes, OrExit,
    testing::Values(exit_case{"out_of_memory", [] { throw std::bad_alloc(); }, "out of memory"},
                    exit_case{"lock",
                              [] {
                                // Built from a code alone, so what() is just the library's message
                                // for it.
                                throw std::system_error(
                                    std::make_error_code(std::errc::resource_deadlock_would_occur));
                              },
                              "Resource deadlock avoided"},
                    exit_case{"other", [] { throw std::runtime_error("a broken promise"); },
                              "a broken promise"},
                    exit_case{"not_an_exception", [] { throw 7; }, "unknown exception"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same causes, told without ending the process, as where a thread cannot be started.
TEST_P(OrExit, AreTheCausesThatReportExceptionTells) {
  testing::internal::CaptureStderr();
  try {
    // Each case must throw: work that returned would leave the captured text empty and fail the
    // comparison.
    GetParam().work();
  } catch (...) {
    report_exception("cannot start");
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "report_test: cannot start: " + GetParam().why + "\n");
}

TEST(OrExit, ReturnsWhenTheWorkDoes) {
  int done = 0;
  or_exit([&] { ++done; });
  EXPECT_EQ(done, 1);
}

TEST(Report, KeepsAnOverlongLineOneLine) {
  testing::internal::CaptureStderr();
  report("what", std::string(5000, 'x'));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.substr(0, 19), "report_test: what: ");
  // The first newline must also be the last character, so the text is neither split nor left
  // unended.
  EXPECT_EQ(err.find('\n'), err.size() - 1);
}

}  // namespace
