// The explanation of a judge's report in the program's own names: each
// case a real report (tests/verdict_cases/), read with the sources its
// program was built from (a copy of these, the lesson's patch applied), and
// the explanation it must give, line for line (tests/explain_cases/).
#include "explain.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "experiment.hpp"
#include "fields.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

struct explain_case {
  const char* name;
  const char* experiment;  // experiments/NAME.patch: its judge, its program, its patch
  const char* report;      // tests/verdict_cases/REPORT
  bool sources;            // the sources are at hand
  friend void PrintTo(const explain_case& c, std::ostream* os) { *os << c.name; }
};

const explain_case cases[] = {
    // ThreadSanitizer from g++ and from clang, the mutex held on either side;
    // the observer's creation stack stops in libstdc++, so the handle is
    // the one that runs the thread's function.
    {"ThreadSanitizerFromGcc", "observer-lock", "tsan_gcc_observer_lock.txt", true},
    {"ThreadSanitizerFromClang", "append-lock", "tsan_clang_append_lock.txt", true},
    {"ThreadSanitizerHeapBlock", "last-row-lock", "tsan_gcc_last_row_lock.txt", true},
    // helgrind gives each thread's creation: ticktrio's handles, t3's thread
    // held by t4 after the move; its first access is the read, where
    // ThreadSanitizer's was the write.
    {"HelgrindFromGcc", "widen-cache", "helgrind_gcc_widen_cache.txt", true},
    {"HelgrindMovedHandle", "widen-cache", "helgrind_clang_widen_cache_moved.txt", true},
    {"HelgrindStream", "shared-stream", "helgrind_clang_shared_stream.txt", true},
    {"AddressSanitizerFromGcc", "report-bound", "asan_gcc_report_bound.txt", true},
    {"AddressSanitizerFromClang", "report-bound", "asan_clang_report_bound.txt", true},
    {"UndefinedBehaviorFromGcc", "size-in-64-bits", "ubsan_gcc_size_in_64_bits.txt", true},
    {"UndefinedBehaviorFromClang", "size-in-64-bits", "ubsan_clang_size_in_64_bits.txt", true},
    {"Terminate", "joining-handles", "terminate_found.txt", true},
    // What it cannot tell, it says: frames without names; a report cut
    // before the threads' and the mutex's creation; no sources at hand.
    {"WithoutNames", "observer-lock", "tsan_unnamed.txt", true},
    {"CreationMissing", "last-row-lock", "tsan_found.txt", true},
    {"WithoutSources", "observer-lock", "tsan_gcc_observer_lock.txt", false},
};

// A copy of the sources with the lesson's patch applied, made once per
// lesson.
const std::string& patched(const std::string& experiment) {
  static std::map<std::string, std::unique_ptr<temp_dir>> made;
  auto& dir = made[experiment];
  if (!dir) {
    dir = std::make_unique<temp_dir>();
    const fs::path top(SOURCE_DIR);
    for (const char* sub : {"failure", "growwatch", "fillwatch", "ticktrio", "observer", "console",
                            "budget", "experiments"})
      fs::copy(top / sub, fs::path(dir->path()) / sub, fs::copy_options::recursive);
    run_options o({"git", "-C", dir->path(), "apply",
                   std::string(EXPERIMENTS_DIR) + "/" + experiment + ".patch"});
    o.env.push_back("GIT_CEILING_DIRECTORIES=" + fs::path(dir->path()).parent_path().string());
    const run_result r = run_to_event(o);
    EXPECT_TRUE(r.exited && r.status == 0) << experiment << "'s patch does not apply: " << r.err;
  }
  return dir->path();
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class Explain : public testing::TestWithParam<explain_case> {};

TEST_P(Explain, SaysTheReportInTheProgramsOwnNames) {
  const explain_case& c = GetParam();
  std::string error;
  const lesson l = read_lesson(std::string(EXPERIMENTS_DIR) + "/" + c.experiment + ".patch",
                               std::string(EXPERIMENTS_DIR) + "/judges", error);
  ASSERT_EQ(error, "");
  const std::string text = read_file(std::string(VERDICT_CASES) + "/" + c.report);
  ASSERT_NE(text, "") << c.report;
  const report r = read_report(l.j, text);
  ASSERT_TRUE(r.spoke) << c.report;
  const std::vector<std::string> said =
      explain(l.j, r, {c.sources ? patched(c.experiment) : "", l.e.program});
  const std::string expected_file = std::string(EXPLAIN_CASES) + "/" + c.name + ".txt";
  const std::vector<std::string> expected = lines_of(read_file(expected_file));
  ASSERT_FALSE(expected.empty()) << expected_file;
  std::string all;
  for (const std::string& line : said) all += line + "\n";
  EXPECT_EQ(said, expected) << "it said:\n" << all;
}

INSTANTIATE_TEST_SUITE_P(Reports, Explain, testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
