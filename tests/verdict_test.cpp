// What the engine of experiments/try makes of a judge's report: the real
// experiments and judges, each case one small report a judge wrote
// (tests/verdict_cases/), and the verdict it must give.
#include <gtest/gtest.h>

#include <string>

#include "experiment.hpp"
#include "fields.hpp"
#include "judge.hpp"
#include "verdict.hpp"

namespace {

struct verdict_case {
  const char* name;
  const char* experiment;  // experiments/NAME.patch
  const char* report;      // its judge's report, tests/verdict_cases/REPORT
  bool sound;
  int exit_status;  // the program's, as the judge ended it
  verdict_status status;
  const char* words;  // in the verdict's line
  friend void PrintTo(const verdict_case& c, std::ostream* os) { *os << c.name; }
};

const verdict_case cases[] = {
    {"Found", "last-row-lock", "tsan_found.txt", false, 66, as_expected, "found last-row-lock's fault"},
    {"AnotherFault", "last-row-lock", "tsan_growth.txt", false, 66, judge_wrong,
     "but of another fault: it never said \" fill_row(\""},
    {"SpokeOnTheSoundProgram", "last-row-lock", "tsan_found.txt", true, 66, judge_wrong,
     "where it should stay silent"},
    // LLVM's runtimes without llvm-symbolizer: the judge spoke, but whether of
    // the fault cannot be told.
    {"ThreadSanitizerWithoutNames", "last-row-lock", "tsan_unnamed.txt", false, 66, tool_missing,
     "could not name the functions in its report, so it cannot be told whether it found the fault: it needs "
     "llvm-symbolizer (Debian and Ubuntu package llvm)"},
    {"AddressSanitizerWithoutNames", "report-bound", "asan_unnamed.txt", false, 1, tool_missing,
     "needs llvm-symbolizer"},
    {"WithoutNamesOnTheSoundProgram", "last-row-lock", "tsan_unnamed.txt", true, 66, judge_wrong,
     "where it should stay silent"},
};

class Verdict : public testing::TestWithParam<verdict_case> {};

TEST_P(Verdict, TellsWhatTheJudgesReportSays) {
  const verdict_case& c = GetParam();
  std::string error;
  const experiment e = read_experiment(std::string(EXPERIMENTS_DIR) + "/" + c.experiment + ".patch", error);
  const judge j = read_judge(std::string(EXPERIMENTS_DIR) + "/judges/" + e.judge, error);
  ASSERT_EQ(error, "");
  run_result r;
  r.err = read_file(std::string(VERDICT_CASES) + "/" + c.report);
  ASSERT_NE(r.err, "") << c.report;
  r.exited = r.ended_itself = true;
  r.status = c.exit_status;
  const verdict v = judge_run(j, e, c.sound, r, 780);
  EXPECT_EQ(v.status, c.status) << v.line;
  EXPECT_NE(v.line.find(c.words), std::string::npos) << v.line;
}

INSTANTIATE_TEST_SUITE_P(Reports, Verdict, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
