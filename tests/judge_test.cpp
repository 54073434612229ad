// Each judge's build shows that it holds its judge, on which its other
// tests rely: each positive control its file names, a small faulty program
// built with the options the programs get in this build, must be told. In
// a build without the judge (its preset's emptied) the fault goes untold
// and these fail.
#include <gtest/gtest.h>
#include <sys/personality.h>

#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"

void PrintTo(const judge::control& c, std::ostream* os) { *os << c.program; }

namespace {

class PositiveControl : public testing::TestWithParam<judge::control> {};

TEST_P(PositiveControl, TheJudgeTellsTheFault) {
  const judge::control& c = GetParam();
  const std::string who = judge_named(DEMOS_JUDGE).name;
  const child_result r = run_child(child_options({std::string(CONTROLS_DIR) + "/" + c.program}));
  ASSERT_EQ(sanitizer_runtime_failure(r.err), "") << who << "'s runtime failed, it judged nothing";
  std::istringstream lines(r.err);
  bool told = false;
  for (std::string line; !told && std::getline(lines, line);) told = texts{{c.words}}.in(line);
  EXPECT_TRUE(told) << who << " did not tell " << c.program << "'s fault (\"" << c.words
                    << "\"), as in a build without it; its standard error:\n"
                    << r.err;
  EXPECT_TRUE(r.exited && r.status != 0) << "status " << r.status;
}

INSTANTIATE_TEST_SUITE_P(Judges, PositiveControl,
                         testing::ValuesIn(judge_named(DEMOS_JUDGE).controls),
                         [](const auto& info) { return info.param.program; });

#if defined(__SANITIZE_THREAD__) || DEMOS_HAS_FEATURE(thread_sanitizer)
// ThreadSanitizer's runtime cannot start where mmap is randomised with more
// bits than its layout allows (vm.mmap_rnd_bits 32): the test binaries start
// without address randomisation, and what they start inherits it.
TEST(ThreadSanitizerBuild, RunsWithoutAddressRandomisation) {
  EXPECT_TRUE(personality(0xffffffff) & ADDR_NO_RANDOMIZE) << "the test binary itself";
  const child_result r = run_child(child_options({"/bin/cat", "/proc/self/personality"}));
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_TRUE(std::stoul(r.out, nullptr, 16) & ADDR_NO_RANDOMIZE)
      << "a program it starts: " << r.out;
}
#endif

}  // namespace
