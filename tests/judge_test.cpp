// Each sanitizer build shows that it holds its judge, on which its other
// tests rely: a small faulty program, built with the options the programs
// get in this build, must be told. In a build without the sanitizer (its
// preset's emptied) the fault goes untold and these fail.
#include <gtest/gtest.h>
#include <sys/personality.h>

#include <string>

#include "child.hpp"

namespace {

struct control {
  const char* name;
  const char* program;
  const char* judge;
  const char* words;  // the judge's report of the fault
  friend void PrintTo(const control& c, std::ostream* os) { *os << c.name; }
};

const control controls[] = {
#ifdef RACY
    {"DataRace", RACY, "ThreadSanitizer", "WARNING: ThreadSanitizer: data race"},
#endif
#ifdef HEAP_OVERFLOW
    {"HeapOverflow", HEAP_OVERFLOW, "AddressSanitizer", "ERROR: AddressSanitizer: heap-buffer-overflow"},
#endif
#ifdef SIGNED_OVERFLOW
    {"SignedOverflow", SIGNED_OVERFLOW, "UndefinedBehaviorSanitizer",
     "runtime error: signed integer overflow"},
#endif
};

class PositiveControl : public testing::TestWithParam<control> {};

TEST_P(PositiveControl, TheJudgeTellsTheFault) {
  const control& c = GetParam();
  const child_result r = run_child(child_options({c.program}));
  ASSERT_EQ(sanitizer_runtime_failure(r.err), "") << c.judge << "'s runtime failed, it judged nothing";
  EXPECT_NE(r.err.find(c.words), std::string::npos)
      << c.judge << " did not tell " << c.program << "'s fault, as in a build without it; "
      << "its standard error:\n"
      << r.err;
  EXPECT_TRUE(r.exited && r.status != 0) << "status " << r.status;
}

INSTANTIATE_TEST_SUITE_P(Judges, PositiveControl, testing::ValuesIn(controls),
                         [](const auto& info) { return std::string(info.param.name); });

#ifdef RACY
// ThreadSanitizer's runtime cannot start where mmap is randomised with more
// bits than its layout allows (vm.mmap_rnd_bits 32): the test binaries start
// without address randomisation, and what they start inherits it.
TEST(ThreadSanitizerBuild, RunsWithoutAddressRandomisation) {
  EXPECT_TRUE(personality(0xffffffff) & ADDR_NO_RANDOMIZE) << "the test binary itself";
  const child_result r = run_child(child_options({"/bin/cat", "/proc/self/personality"}));
  ASSERT_TRUE(r.exited && r.status == 0) << r.err;
  EXPECT_TRUE(std::stoul(r.out, nullptr, 16) & ADDR_NO_RANDOMIZE) << "a program it starts: " << r.out;
}
#endif

}  // namespace
