// Each experiment takes one safety measure out of a copy of the sources (a
// patch in experiments/) and expects its judge to tell the fault:
// ThreadSanitizer, helgrind, AddressSanitizer and UndefinedBehaviorSanitizer,
// std::terminate. The test runs the learners' own command, experiments/try,
// which builds the patched program for its judge and runs it as the judge
// needs; each build runs the experiments whose judge its preset names.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "room.hpp"

namespace {

struct experiment {
  std::string name, judge;
  std::uint64_t need;  // bytes the run takes at most
  friend void PrintTo(const experiment& e, std::ostream* os) { *os << e.name; }
};

// The experiments that experiments/try lists, with the judge and the
// memory of each: its lines "name|judge|program|...|MiB".
std::vector<experiment> judged_here() {
  std::vector<experiment> here;
  std::ifstream script(TRY);
  for (std::string line; std::getline(script, line);) {
    if (!line.starts_with("  \"") || !line.ends_with("\"")) continue;
    std::vector<std::string> fields{""};
    for (char c : line.substr(3, line.size() - 4)) {
      if (c == '|')
        fields.emplace_back();
      else
        fields.back() += c;
    }
    if (fields.size() != 6 || fields[1] != DEMOS_JUDGE) continue;
    here.push_back({fields[0], fields[1], std::stoull(fields[5]) << 20});
  }
  return here;
}

class Experiment : public testing::TestWithParam<experiment> {};

TEST_P(Experiment, TheJudgeTellsTheFaultThatThePatchPutsIn) {
  const experiment& e = GetParam();
  child_options o({"/bin/bash", TRY, "--work", std::string(EXPERIMENTS_DIR) + "/" + e.name, e.name});
  o.env = {"CXX=" CMAKE_CXX_COMPILER, "CMAKE=" CMAKE_COMMAND,
           std::string("DEMOS_WARNINGS_AS_ERRORS=") + WARNINGS_AS_ERRORS};
  // The build, and a sanitizer's or valgrind's run; experiments/try bounds
  // the program's memory itself.
  o.deadline = std::chrono::minutes(25);
  const child_result r = run_child(o);
  const std::string last = r.out.substr(r.out.rfind('\n', r.out.size() - 2) + 1);
  if (r.exited && r.status == 3) {
    // The program stopped before its event, or was not run: skipped only
    // where the tests' own reading finds no room either.
    SKIP_WITHOUT_ROOM(e.need, e.name);
    FAIL() << "there is room, yet: " << r.err << last;
  }
  EXPECT_TRUE(r.exited && r.status == 0) << "status " << r.status << "\n" << r.out << r.err;
  EXPECT_TRUE(last.starts_with("verdict: ") && last.find(" told ") != std::string::npos) << last;
  if (!HasFailure()) std::filesystem::remove_all(std::string(EXPERIMENTS_DIR) + "/" + e.name);
}

INSTANTIATE_TEST_SUITE_P(Patches, Experiment, testing::ValuesIn(judged_here()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
