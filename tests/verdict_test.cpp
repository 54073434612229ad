// What the engine of experiments/try makes of a judge's report: the real
// experiments and judges, each case one small report a judge wrote
// (tests/verdict_cases/), the verdict it must give and a line it must show.
#include "verdict.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "experiment.hpp"
#include "fields.hpp"
#include "judge.hpp"
#include "report_parse.hpp"

namespace {

struct verdict_case {
  const char* name;
  const char* experiment;  // experiments/NAME.patch
  const char* report;      // its judge's report, tests/verdict_cases/REPORT, or "" for an empty one
  bool sound;
  int exit_status;  // the program's, as the judge ended it; signal_status(N): ended by signal N
  bool reached;     // the run reached its event
  verdict_status status;
  const char* words;  // in the verdict's line
  const char* shown;  // in a line shown of the report, or ""
  friend void PrintTo(const verdict_case& c, std::ostream* os) { *os << c.name; }
};

const verdict_case cases[] = {
    // Each judge finding its fault, in a real report. The words that the
    // files say the report holds are found in any order, as either side of
    // a race may come first.
    {"Found", "last-row-lock", "tsan_found.txt", false, 66, false, as_expected,
     "found last-row-lock's fault", "  Write of size 4 at 0x7ba8927a8000 by main thread:"},
    {"FoundWhicheverSideComesFirst", "observer-lock", "tsan_growth.txt", false, 66, false,
     as_expected, "found observer-lock's fault", "#3 append_copy("},
    {"HelgrindFound", "shared-stream", "helgrind_found.txt", false, 1, true, as_expected,
     "found shared-stream's fault: races inside std::cout's format state (122 errors)",
     "This conflicts with a previous write of size 8 by thread #1"},
    {"AddressSanitizerFound", "report-bound", "asan_found.txt", false, 1, false, as_expected,
     "found report-bound's fault", "ERROR: AddressSanitizer: stack-buffer-overflow on address"},
    {"TerminateFound", "joining-handles", "terminate_found.txt", false, signal_status(SIGABRT),
     false, as_expected, "found joining-handles's fault",
     "terminate called without an active exception"},
    {"AnotherFault", "last-row-lock", "tsan_growth.txt", false, 66, false, judge_wrong,
     "but of another fault: it never said \" fill_row(\"", ""},
    {"SpokeOnTheSoundProgram", "last-row-lock", "tsan_found.txt", true, 66, false, judge_wrong,
     "where it should stay silent", ""},
    {"Missed", "observer-lock", "", false, 0, true, judge_wrong,
     "missed observer-lock's fault: growwatch reached its event (17 growth reports)", ""},
    {"SilentOnTheSoundProgram", "observer-lock", "", true, 0, true, as_expected, "stayed silent",
     ""},
    // A crash is no find, and the excerpt keeps the judge's ERROR line.
    {"CrashedFirst", "observer-lock", "tsan_crash.txt", false, 66, false, judge_wrong,
     "missed observer-lock's fault: growwatch crashed first, in observe (observer/fn.cpp:20)",
     "ERROR: ThreadSanitizer: SEGV on unknown address 0x000000000010"},
    {"RuntimeFailed", "observer-lock", "tsan_runtime_fails.txt", true, 66, false, no_verdict,
     "the runtime of ThreadSanitizer failed, so it judged nothing: ==32146==ERROR: ThreadSanitizer "
     "failed to allocate",
     ""},
    // LLVM's runtimes without llvm-symbolizer: the judge spoke, but whether of
    // the fault cannot be told.
    {"ThreadSanitizerWithoutNames", "last-row-lock", "tsan_unnamed.txt", false, 66, false,
     tool_missing,
     "could not name the functions in its report, so it cannot be told whether it found the fault: "
     "it needs "
     "llvm-symbolizer (Debian and Ubuntu package llvm)",
     ""},
    {"AddressSanitizerWithoutNames", "report-bound", "asan_unnamed.txt", false, 1, false,
     tool_missing, "needs llvm-symbolizer", ""},
    {"WithoutNamesOnTheSoundProgram", "last-row-lock", "tsan_unnamed.txt", true, 66, false,
     judge_wrong, "where it should stay silent", ""},
};

class Verdict : public testing::TestWithParam<verdict_case> {};

TEST_P(Verdict, TellsWhatTheJudgesReportSays) {
  const verdict_case& c = GetParam();
  std::string error;
  const lesson l = read_lesson(std::string(EXPERIMENTS_DIR) + "/" + c.experiment + ".patch",
                               std::string(EXPERIMENTS_DIR) + "/judges", error);
  ASSERT_EQ(error, "");
  run_result r;
  if (*c.report) {
    r.err = read_file(std::string(VERDICT_CASES) + "/" + c.report);
    ASSERT_NE(r.err, "") << c.report;
  }
  r.ended_itself = !c.reached;
  r.reached = c.reached;
  r.exited = signal_in(c.exit_status) == 0;
  r.status = c.exit_status;
  const verdict v = judge_run(l.j, l.e, c.sound, r, try_bound_seconds);
  EXPECT_EQ(v.status, c.status) << v.line;
  EXPECT_NE(v.line.find(c.words), std::string::npos) << v.line;
  if (*c.shown) {
    std::string shown;
    for (const std::string& line : v.shown) shown += line + "\n";
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
  }
}

INSTANTIATE_TEST_SUITE_P(Reports, Verdict, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// The poll that lets a halting judge end its program reads standard error
// as it comes, a piece at a time: it must hear the judge just when a reading
// of all that came so far would.
struct heard_case {
  const char* judge;
  const char* report;
  friend void PrintTo(const heard_case& c, std::ostream* os) { *os << c.report; }
};

class HeardAsItComes : public testing::TestWithParam<heard_case> {};

TEST_P(HeardAsItComes, WhenAWholeReadingWould) {
  const heard_case& c = GetParam();
  std::string error;
  const judge j = read_judge(std::string(EXPERIMENTS_DIR) + "/judges/" + c.judge, error);
  ASSERT_EQ(error, "");
  const std::string text = read_file(std::string(VERDICT_CASES) + "/" + c.report);
  ASSERT_NE(text, "");
  report_reader reader(j);
  bool ever = false;
  for (std::size_t at = 0; at <= text.size();
       at += std::min<std::size_t>(13, text.size() - at + 1)) {
    const std::string so_far = text.substr(0, at);
    reader.feed(so_far);
    ASSERT_EQ(reader.heard(), spoke(j, so_far).has_value()) << "after " << at << " bytes:\n"
                                                            << so_far;
    ever = ever || reader.heard();
    if (at == text.size()) break;
  }
  EXPECT_TRUE(ever) << c.report;
  EXPECT_EQ(reader.finish(text).lines, report_lines(j, text));
}

const heard_case heard_cases[] = {
    {"tsan", "tsan_gcc_observer_lock.txt"}, {"helgrind", "helgrind_gcc_widen_cache.txt"},
    {"asan", "asan_gcc_report_bound.txt"},  {"asan", "ubsan_gcc_size_in_64_bits.txt"},
    {"terminate", "terminate_found.txt"},
};

INSTANTIATE_TEST_SUITE_P(
    Reports, HeardAsItComes, testing::ValuesIn(heard_cases), [](const auto& info) {
      return std::string(info.param.report).substr(0, std::string(info.param.report).find('.'));
    });

}  // namespace
