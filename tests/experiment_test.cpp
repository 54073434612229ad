// Each experiment takes one safety measure out of a copy of the sources (a
// patch in experiments/), builds the program it needs with this build's
// options, runs it to its event and expects this build's judge to tell the
// fault: ThreadSanitizer in the tsan build, helgrind in the helgrind build,
// AddressSanitizer and UndefinedBehaviorSanitizer in the asan build,
// std::terminate in the optimised build. A build whose judge was taken out
// fails them.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "child.hpp"
#include "helgrind.hpp"

namespace {

// What the judge needs to have been shown, or the point past which it has
// stayed silent.
enum class until {
  end,               // the program's end
  tsan_or_growths,   // ThreadSanitizer's first report, or 17 growth reports
  tsan_or_its_fill,  // ThreadSanitizer's first report, or main waiting after the fill
  twelve_growths,    // 12 growth reports and 50 observation lines
};

struct experiment {
  const char* name;     // experiments/<name>.patch
  const char* judge;    // the build that runs it: its preset's DEMOS_JUDGE
  const char* program;  // growwatch, fillwatch or ticktrio
  until event;
  bool long_name_full_output;        // started under a 2000-character name, writing to /dev/full
  std::vector<std::string> verdict;  // what the judge says on standard error, all of it
  friend void PrintTo(const experiment& e, std::ostream* os) { *os << e.name; }
};

const std::string race = "WARNING: ThreadSanitizer: data race";

// clang-format off
const std::vector<experiment> experiments{
    {"observer-lock", "tsan", "growwatch", until::tsan_or_growths, false,
     {race, " observe(", " append_copy("}},
    {"append-lock", "tsan", "growwatch", until::tsan_or_growths, false,
     {race, " observe(", " append_copy("}},
    {"last-row-lock", "tsan", "fillwatch", until::tsan_or_its_fill, false,
     {race, " observe(", " fill_row("}},
    {"shared-stream", "helgrind", "growwatch", until::twelve_growths, false,
     {"Possible data race", "inside data symbol \"_ZSt4cout"}},
    {"widen-cache", "helgrind", "ticktrio", until::end, false,
     {"Possible data race", "std::ctype<char>::_M_widen_init"}},
    {"joining-handles", "terminate", "ticktrio", until::end, false,
     {"terminate called without an active exception"}},
    {"report-bound", "asan", "ticktrio", until::end, true,
     {"ERROR: AddressSanitizer: stack-buffer-overflow", " in report("}},
    {"size-in-64-bits", "asan", "fillwatch", until::end, false,
     {"runtime error: signed integer overflow", " in table_bytes("}},
};
// clang-format on

std::vector<experiment> judged_here() {
  std::vector<experiment> here;
  for (const experiment& e : experiments)
    if (std::string(e.judge) == DEMOS_JUDGE) here.push_back(e);
  return here;
}

bool tsan_spoke(const std::string& err) {
  return err.find("SUMMARY: ThreadSanitizer") != std::string::npos;
}

class Experiment : public testing::TestWithParam<experiment> {};

TEST_P(Experiment, TheJudgeTellsTheFaultThatThePatchPutsIn) {
  const experiment& e = GetParam();
  const std::string judge = e.judge;
  const std::string work = std::string(EXPERIMENTS_DIR) + "/" + e.name + ".work";
  child_options build(
      {"/bin/bash", EXPERIMENT_BUILD, SOURCE_DIR,
       std::string(SOURCE_DIR) + "/experiments/" + e.name + ".patch", work, e.program,
       "-DCMAKE_BUILD_TYPE=" CMAKE_BUILD_TYPE, "-DCMAKE_CXX_COMPILER=" CMAKE_CXX_COMPILER,
       "-DCMAKE_COMPILE_WARNING_AS_ERROR=" WARNINGS_AS_ERRORS, "-DDEMOS_SANITIZER=" DEMOS_SANITIZER,
       "-DDEMOS_BUILD_TESTS=OFF", "-DDEMOS_BUILD_BENCHMARKS=OFF"});
  build.env = {"CMAKE=" CMAKE_COMMAND};
  build.deadline = std::chrono::minutes(10);
  const child_result built = run_child(build);
  ASSERT_TRUE(built.exited && built.status == 0) << "the experiment was not built: " << built.err;

  const std::string program = work + "/build/" + e.program + "/" + e.program;
  child_options o = big_table_child(program);
  if (judge == "helgrind") {
    o = under_helgrind(program);
    o.max_rss = std::size_t{3} << 30;
  }
  if (e.long_name_full_output) {
    // The name it is started under begins each line it writes on standard error.
    o.argv = {"/bin/bash", "-c", "exec -a \"$0\" \"$1\"", std::string(2000, 'x'), program};
    o.stdout_path = "/dev/full";
  }
  switch (e.event) {
    case until::end:
      break;
    case until::tsan_or_growths:
      o.enough = [](const std::string& out, const std::string& err) {
        return tsan_spoke(err) || occurrences(out, "capacity grow: ") > 16;
      };
      break;
    case until::tsan_or_its_fill:
      o.enough = [](const std::string&, const std::string& err) { return tsan_spoke(err); };
      o.until_main_waits = true;
      break;
    case until::twelve_growths:
      o.enough = [](const std::string& out, const std::string&) {
        return occurrences(out, "capacity grow: ") >= 12 &&
               occurrences(out, "thread 1, vec.size() = ") >= 50;
      };
      break;
  }
  const child_result r = run_child(o);

  const std::string tail = r.err.substr(r.err.size() - std::min<std::size_t>(r.err.size(), 3000));
  for (const std::string& word : e.verdict)
    EXPECT_NE(r.err.find(word), std::string::npos)
        << "the judge stayed silent: it did not say \"" << word << "\"; standard error ends:\n"
        << tail;
  if (judge == "helgrind") {
    const auto summary = r.err.find("ERROR SUMMARY: ");
    EXPECT_TRUE(summary != std::string::npos && r.err.compare(summary + 15, 2, "0 ") != 0)
        << "helgrind counted no error: " << tail;
  }
  if (judge == "terminate") {
    EXPECT_FALSE(r.exited);
    EXPECT_EQ(r.status, SIGABRT) << "std::terminate aborts";
  }
}

INSTANTIATE_TEST_SUITE_P(Patches, Experiment, testing::ValuesIn(judged_here()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
