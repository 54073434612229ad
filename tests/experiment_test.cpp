// Each experiment takes one safety measure out of a copy of the sources (a
// patch in experiments/) and expects its judge to tell the fault:
// ThreadSanitizer, helgrind, AddressSanitizer and UndefinedBehaviorSanitizer,
// std::terminate. The test runs the learners' own command, experiments/try,
// which builds the patched program for its judge and runs it as the judge
// needs; each build runs the experiments whose judge its preset names. Each
// experiment has two halves: the patched program, where the judge must tell
// the fault, and the sound one under the same command (--sound), where it
// must stay silent; a judge that tells everything, or a try that says "told"
// whatever the report holds, fails the second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "child.hpp"
#include "room.hpp"
#include "temp_dir.hpp"

namespace {

struct experiment {
  std::string name, judge;
  std::uint64_t need;  // bytes each half takes at most
  friend void PrintTo(const experiment& e, std::ostream* os) { *os << e.name; }
};

// The experiments that experiments/try lists, with the judge and the
// memory of each: its lines "name|judge|program|...|MiB[|MiB]".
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

// experiments/try with ARGS, as the build's own compiler and cmake.
child_result run_try(std::vector<std::string> args, std::vector<std::string> env = {},
                     std::chrono::minutes deadline = std::chrono::minutes(14)) {
  args.insert(args.begin(), {"/bin/bash", TRY});
  child_options o(std::move(args));
  o.env = {"CXX=" CMAKE_CXX_COMPILER, "CMAKE=" CMAKE_COMMAND,
           std::string("DEMOS_WARNINGS_AS_ERRORS=") + WARNINGS_AS_ERRORS};
  o.env.insert(o.env.end(), env.begin(), env.end());
  // The build, and a sanitizer's or valgrind's run, which try bounds itself
  // (13 minutes, and the program's memory): its verdict comes before this
  // deadline, and this before CTest's TIMEOUT of 15 minutes.
  o.deadline = deadline;
  return run_child(o);
}

std::string last_line(const std::string& out) {
  if (out.size() < 2) return out;
  return out.substr(out.rfind('\n', out.size() - 2) + 1);
}

// A directory of programs that stand in for the machine's own, put first
// in PATH: each runs the real one under a limit.
struct limited_tools {
  temp_dir dir;
  void add(const std::string& name, const std::string& limit, const std::string& real) {
    const std::string path = dir.path() + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << limit << " || exit 1\nexec " << real << " \"$@\"\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  }
  std::string path_variable() const { return "PATH=" + dir.path() + ":" + std::getenv("PATH"); }
};

// What the run of the experiment NAME needs, as try's table gives it.
[[maybe_unused]] std::uint64_t need_of(const std::string& name) {
  for (const experiment& e : judged_here())
    if (e.name == name) return e.need;
  ADD_FAILURE() << "no experiment " << name << " for this judge in " << TRY;
  return 0;
}

class Experiment : public testing::TestWithParam<experiment> {
 protected:
  // One half of the experiment, which must end with `status` and a verdict
  // that has `says` in it. Whether ThreadSanitizer sees a race depends on
  // how the threads ran: a patched half that its judge missed (status 1,
  // or 6 where the fault showed otherwise, as a crash) gets three runs.
  void run_half(bool sound, int status, const std::string& says) {
    const experiment& e = GetParam();
    const std::string work = std::string(EXPERIMENTS_DIR) + "/" + e.name + (sound ? "-sound" : "");
    std::vector<std::string> args{"--work", work, e.name};
    if (sound) args.insert(args.begin(), "--sound");
    child_result r;
    std::string last;
    for (int run = 1; run <= (sound ? 1 : 3); ++run) {
      r = run_try(args);
      last = last_line(r.out);
      if (sound || !r.exited || (r.status != 1 && r.status != 6)) break;
      std::cout << "run " << run << " of 3 missed: " << last << "\n";
    }
    if (r.exited && r.status == 3) {
      // The program stopped before its event, or was not run: skipped only
      // where the tests' own reading finds no room either.
      SKIP_WITHOUT_ROOM(e.need, e.name + (sound ? ", sound" : ""));
      FAIL() << "there is room, yet: " << r.err << last;
    }
    EXPECT_TRUE(r.exited && r.status == status) << "status " << r.status << "\n" << r.out << r.err;
    EXPECT_TRUE(last.starts_with("verdict: ") && last.find(says) != std::string::npos) << last;
    if (!HasFailure()) std::filesystem::remove_all(work);
  }
};

TEST_P(Experiment, TheJudgeTellsTheFaultThatThePatchPutsIn) {
  run_half(false, 0, " told " + GetParam().name + "'s fault");
}

TEST_P(Experiment, TheJudgeStaysSilentOnTheSoundProgram) {
  run_half(true, 5, " stayed silent on the sound ");
}

INSTANTIATE_TEST_SUITE_P(Patches, Experiment, testing::ValuesIn(judged_here()),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// An experiment in try's table without its judge's words would be "told" on
// any report: try refuses its table, whatever it is asked.
TEST(Try, RefusesATableWithAnExperimentThatLacksItsJudgesWords) {
  temp_dir copy;
  std::filesystem::create_directory(copy.path() + "/experiments");
  std::filesystem::create_directory_symlink(std::filesystem::path(TRY).parent_path().parent_path() / "tests",
                                            copy.path() + "/tests");
  std::ifstream in(TRY);
  std::ofstream out(copy.path() + "/experiments/try");
  for (std::string line; std::getline(in, line);) {
    out << line << '\n';
    if (line == "experiments=(")
      out << "  \"wordless|tsan|growwatch|nothing|nothing|512\"\n";
  }
  out.close();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--list"}, {"wordless"}}) {
    std::vector<std::string> argv{"/bin/bash", copy.path() + "/experiments/try"};
    argv.insert(argv.end(), args.begin(), args.end());
    const child_result r = run_child(child_options(argv));
    EXPECT_TRUE(r.exited && r.status == 12) << "status " << r.status << "\n" << r.out << r.err;
    EXPECT_NE(r.err.find("try's table is wrong: experiment wordless has no words of its judge"),
              std::string::npos)
        << r.err;
  }
}

TEST(Try, GivesTheUsageForAWorkDirectoryNotGiven) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--work"}, {"--work", "--sound", "observer-lock"}, {"--all", "--work", "x"}}) {
    const child_result r = run_try(args);
    EXPECT_TRUE(r.exited && r.status == 2) << "status " << r.status << "\n" << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("usage: experiments/try ")) << r.err;
  }
}

// A program that stops before its event is no verdict of the judge's: try
// tells the stop's own words, with status 3. Under an address-space limit of
// 180 MB valgrind has room to start, and growwatch stops at its limit before
// the 12 growths that shared-stream waits for (at a few hundred rows, or at
// the observer's start). A try blind to the stop would wait for the event
// until its bound: the test waits 5 minutes, some 20 times what it takes.
// A run that goes past try's bound ends with try's own verdict, before the
// test's deadline; a test that runs many gives each its share.
TEST(Try, EndsARunAtItsBound) {
  temp_dir work;
  const child_result r = run_try({"--sound", "--work", work.path() + "/run", "joining-handles"},
                                 {"DEMOS_TRY_BOUND=1"}, std::chrono::minutes(2));
  EXPECT_TRUE(r.exited && r.status == 8) << "status " << r.status << "\n" << r.out << r.err;
  EXPECT_NE((r.out + r.err).find("try's bound of 1 s"), std::string::npos) << r.out << r.err;
}

#ifdef DEMOS_JUDGE_helgrind
TEST(Try, TellsAStopBeforeTheEventInTheStopsOwnWords) {
  limited_tools tools;
  tools.add("valgrind", "ulimit -v 180000", VALGRIND);
  temp_dir work;
  const child_result r =
      run_try({"--sound", "--work", work.path() + "/run", "shared-stream"}, {tools.path_variable()},
              std::chrono::minutes(5));
  const std::string last = last_line(r.out);
  if (r.exited && r.status == 3 && r.out.empty()) SKIP_WITHOUT_ROOM(need_of("shared-stream"), "shared-stream");
  EXPECT_TRUE(r.exited && r.status == 3) << "status " << r.status << "\n" << r.out << r.err;
  EXPECT_TRUE(last.starts_with("verdict: none: growwatch stopped before its event")) << last;
  EXPECT_NE(last.find(": growwatch: "), std::string::npos) << last;
}

// try ends a program that takes more memory than its run may, and says so:
// here a stand-in for valgrind that takes a quarter more than
// shared-stream's need.
TEST(Try, EndsAProgramAtTheMemoryItMayTake) {
  SKIP_WITHOUT_ROOM(std::uint64_t{MEMORY_HOG_MIB} << 20, "a program past shared-stream's need");
  limited_tools tools;
  tools.add("valgrind", "true", std::string(MEMORY_HOG) + " " + std::to_string(MEMORY_HOG_MIB));
  temp_dir work;
  const child_result r =
      run_try({"--sound", "--work", work.path() + "/run", "shared-stream"}, {tools.path_variable()},
              std::chrono::minutes(5));
  const std::string last = last_line(r.out);
  EXPECT_TRUE(r.exited && r.status == 7) << "status " << r.status << "\n" << r.out << r.err;
  EXPECT_TRUE(last.starts_with("verdict: none: try ended growwatch when it took more than the")) << last;
}
#endif

// A judge whose runtime cannot start has judged nothing: under a data-size
// limit of 1 GB ThreadSanitizer cannot map its shadow memory.
#ifdef DEMOS_JUDGE_tsan
TEST(Try, TellsARuntimeThatFailsAsSuch) {
  limited_tools tools;
  tools.add("setarch", "ulimit -d 1000000", "env PATH=" + std::string(std::getenv("PATH")) + " setarch");
  temp_dir work;
  const child_result r =
      run_try({"--sound", "--work", work.path() + "/run", "observer-lock"}, {tools.path_variable()});
  const std::string last = last_line(r.out);
  if (r.exited && r.status == 3) SKIP_WITHOUT_ROOM(need_of("observer-lock"), "observer-lock");
  EXPECT_TRUE(r.exited && r.status == 9) << "status " << r.status << "\n" << r.out << r.err;
  EXPECT_TRUE(last.starts_with("verdict: none: the runtime of ThreadSanitizer failed")) << last;
}
#endif

}  // namespace
