// experiments/try's own ends, each with an experiment made for it in
// tests/try_cases/: what it refuses, its statuses, a stop before the
// event, its memory cap and its time bound, a judge whose runtime fails, a
// crash. The experiments of experiments/ themselves are CTest tests of each
// judge's build (tests/CMakeLists.txt), both halves.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "child.hpp"
#include "room_skip.hpp"
#include "status.hpp"
#include "temp_dir.hpp"

namespace {

// experiments/try with ARGS, as the build's own compiler and cmake.
child_result run_try(std::vector<std::string> args, std::vector<std::string> env = {},
                     std::optional<std::size_t> address_space = std::nullopt) {
  args.insert(args.begin(), {"/bin/bash", TRY});
  child_options o(std::move(args));
  o.env = {"CXX=" CMAKE_CXX_COMPILER, "CMAKE=" CMAKE_COMMAND,
           std::string("DEMOS_WARNINGS_AS_ERRORS=") + WARNINGS_AS_ERRORS};
  o.env.insert(o.env.end(), env.begin(), env.end());
  o.address_space = address_space;
  // try bounds the build and the run itself (its bound, and the program's
  // memory): its verdict comes before this deadline, and this before
  // CTest's TIMEOUT.
  o.deadline = std::chrono::seconds((try_bound_seconds + try_test_timeout_seconds) / 2);
  o.max_rss = std::size_t{1} << 30;
  return run_child(o);
}

[[maybe_unused]] std::string last_line(const std::string& out) {
  if (out.size() < 2) return out;
  return out.substr(out.rfind('\n', out.size() - 2) + 1);
}

std::string case_file(const char* name) { return std::string(TRY_CASES) + "/" + name + ".patch"; }

// Where try did not run for want of memory, the test skips with its words.
#define SKIP_WHERE_TRY_HAD_NO_MEMORY(r)                               \
  do {                                                                \
    if ((r).exited && (r).status == no_room) GTEST_SKIP() << (r).err; \
  } while (false)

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

// An experiment without its judge's words would be found in any report:
// try refuses it before it builds anything.
TEST(Try, RefusesAnExperimentWithoutItsJudgesWords) {
  const child_result r = run_try({"--sound", case_file("wordless")});
  EXPECT_TRUE(r.exited && r.status == usage_wrong) << "status " << r.status << "\n"
                                                   << r.out << r.err;
  EXPECT_NE(r.err.find("wordless.patch: no \"says\" field"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Try, GivesTheUsageForWordsItDoesNotTake) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--work"},
                                               {"--work", "--sound", "any"},
                                               {"--all", "--work", "x"},
                                               {"--repeat", "0", "any"},
                                               {"--judge", "tsan", "observer-lock"},
                                               {"--all", "--judge"},
                                               {"--help", "any"}}) {
    const child_result r = run_try(args);
    EXPECT_TRUE(r.exited && r.status == usage_wrong) << "status " << r.status << "\n"
                                                     << r.out << r.err;
    EXPECT_TRUE(r.err.starts_with("usage: experiments/try ")) << r.err;
  }
}

// --judge names a judge's file, and no other: else nothing would run, and
// --all would say that every half went as expected.
TEST(Try, RefusesAJudgeThatIsNotOne) {
  for (const char* name : {"nosuch", "helgrind.supp", "../judges/tsan"}) {
    const child_result r = run_try({"--all", "--judge", name});
    EXPECT_TRUE(r.exited && r.status == usage_wrong) << "status " << r.status << "\n"
                                                     << r.out << r.err;
    EXPECT_EQ(r.err,
              std::string("try: --judge ") + name + ": no such judge in experiments/judges\n");
    EXPECT_EQ(r.out, "");
  }
}

// Its statuses, each with what it means, where a learner asks for them,
// and the order in which --all tells them.
TEST(Try, HelpGivesEveryStatus) {
  const child_result r = run_try({"--help"});
  ASSERT_TRUE(r.exited && r.status == as_expected) << "status " << r.status << "\n" << r.err;
  std::string means_first;
  for (const status_entry& s : status_table) {
    std::string means = s.means;
    for (std::size_t at = 0; (at = means.find('\n', at)) != std::string::npos; at += 6)
      means.replace(at, 1, "\n     ");
    const std::string line = "\n  " + std::to_string(s.code) + "  " + means + "\n";
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
  }
  EXPECT_NE(r.out.find("else the first of 1, 3, 6,\n2, 4, 5 that a half ended with."),
            std::string::npos)
      << r.out;
}

// --check says what each field gives, a condition's text included: here
// the output after which last-row-lock's new threads are idle.
TEST(Try, CheckShowsEveryFieldItRead) {
  const child_result r = run_try({"--check", "last-row-lock"});
  ASSERT_TRUE(r.exited && r.status == as_expected) << "status " << r.status << "\n" << r.err;
  for (const char* line :
       {"  need: 4608 MiB", "  until: the main thread waits in a join\n",
        "  condition: on one processor\n",
        "  condition: new threads at the idle priority while main runs, once standard output "
        "holds \"b init done.\"\n"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << " in\n" << r.out;
}

// A build that goes past try's bound ends with try's own verdict, before
// the test's deadline; a test that runs many gives each its share.
TEST(Try, EndsABuildAtItsBound) {
  temp_dir work;
  // The build is killed with its group: what its compilers were writing
  // must be in the work directory, not in the TMPDIR everyone shares.
  const std::string shared_tmp = work.path() + "/shared-tmp";
  std::filesystem::create_directory(shared_tmp);
  // Without ccache, which could serve the whole build within the bound.
  const child_result r =
      run_try({"--sound", "--work", work.path() + "/run", case_file("ends-early")},
              {"DEMOS_TRY_BOUND=1", "CCACHE_DISABLE=1", "TMPDIR=" + shared_tmp});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  EXPECT_TRUE(std::filesystem::is_empty(shared_tmp)) << "the killed build left files in TMPDIR";
  EXPECT_TRUE(r.exited && r.status == no_verdict) << "status " << r.status << "\n"
                                                  << r.out << r.err;
  EXPECT_NE(r.err.find("the build of ticktrio ran past try's bound of 1 s"), std::string::npos)
      << r.out << r.err;
}

#ifdef DEMOS_JUDGE_terminate
// A patched half whose judge misses gets another run, each miss shown and
// counted: here a patch that takes nothing out, missed every time.
TEST(Try, RepeatsAMissAndCountsTheRuns) {
  temp_dir work;
  const child_result r =
      run_try({"--repeat", "2", "--work", work.path() + "/run", case_file("harmless")});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  EXPECT_TRUE(r.exited && r.status == judge_wrong) << "status " << r.status << "\n"
                                                   << r.out << r.err;
  EXPECT_EQ(
      occurrences(r.out,
                  "verdict: std::terminate missed harmless's fault: ticktrio reached its event"),
      2U)
      << r.out;
  EXPECT_NE(
      r.out.find(
          "try: run 1 of at most 2: std::terminate missed harmless's fault; running it again"),
      std::string::npos)
      << r.out;
  EXPECT_TRUE(last_line(r.out).starts_with("try: harmless: 2 runs, 2 of them missed"))
      << last_line(r.out);
}

// The other half of a lesson is built in the tree the first was built in,
// its sources made the sound copy's: it compiles only the file the patch
// touches, and runs the sound program, on which the judge stays silent.
TEST(Try, BuildsTheOtherHalfOnlyWhereItDiffers) {
  temp_dir work;
  const child_result patched = run_try({"--work", work.path() + "/patched", "joining-handles"});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(patched);
  ASSERT_TRUE(patched.exited && patched.status == as_expected) << patched.out << patched.err;
  const child_result sound =
      run_try({"--sound", "--work", work.path() + "/sound", "joining-handles"});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(sound);
  EXPECT_TRUE(sound.exited && sound.status == as_expected) << sound.out << sound.err;
  std::ifstream log(work.path() + "/sound/build.log");
  const std::string built((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_EQ(occurrences(built, "Building CXX object"), 1U) << built;
  EXPECT_NE(built.find("ticktrio.dir/main.cpp.o"), std::string::npos) << built;
}

// A half run many times, built once: each run's verdict, and their count.
TEST(Try, RunsAHalfManyTimesAndCountsThem) {
  temp_dir work;
  const child_result r =
      run_try({"--sound", "--runs", "2", "--work", work.path() + "/run", case_file("ends-early")});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  EXPECT_TRUE(r.exited && r.status == as_expected) << "status " << r.status << "\n"
                                                   << r.out << r.err;
  EXPECT_EQ(occurrences(r.out, "try: building ticktrio"), 1U) << r.out;
  EXPECT_EQ(occurrences(r.out, "verdict: std::terminate stayed silent"), 2U) << r.out;
  EXPECT_TRUE(last_line(r.out).starts_with(
      "try: ends-early, sound: 2 of 2 runs went as the lesson expects"))
      << last_line(r.out);
}

// A program that stops before its event is no verdict of the judge's: try
// tells the stop's own words, with status 3. Under an address-space limit of
// 1.5 GiB growwatch stops before the 17th growth report, which its 65,536
// rows would bring. A try blind to the stop would wait for the event until
// its bound.
TEST(Try, TellsAStopBeforeTheEventInTheStopsOwnWords) {
  if (const char* why = no_address_space_limit()) GTEST_SKIP() << why;
  temp_dir work;
  const child_result r =
      run_try({"--sound", "--work", work.path() + "/run", case_file("stops-first")}, {},
              std::size_t{3} << 29);
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  const std::string last = last_line(r.out);
  EXPECT_TRUE(r.exited && r.status == no_verdict) << "status " << r.status << "\n"
                                                  << r.out << r.err;
  EXPECT_TRUE(last.starts_with("verdict: none: growwatch stopped before its event")) << last;
  EXPECT_NE(last.find(": growwatch: stopped appending at "), std::string::npos) << last;
}

// What is left of try's bound after the build bounds the run: the run ends
// at it with try's verdict, and try within its bound and a few seconds.
TEST(Try, EndsARunAtItsBound) {
  temp_dir work;
  const auto start = std::chrono::steady_clock::now();
  const child_result r = run_try({"--work", work.path() + "/run", case_file("never-ends")},
                                 {"DEMOS_TRY_BOUND=60"}, std::size_t{3} << 29);
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  EXPECT_TRUE(r.exited && r.status == no_verdict) << "status " << r.status << "\n"
                                                  << r.out << r.err;
  EXPECT_TRUE(
      last_line(r.out).starts_with("verdict: none: try ended ticktrio at try's bound of 60 s"))
      << r.out << r.err;
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(70));
  // The copy and the build took some of the bound: the run had only the
  // rest, less than all of it, however fast the build (ccache's).
  const std::size_t ran = r.out.find("try: ticktrio ran ");
  ASSERT_NE(ran, std::string::npos) << r.out;
  EXPECT_LT(std::stoi(r.out.substr(ran + 18)), 60) << r.out.substr(ran, 80);
}

// try ends a program that takes more memory than its run may, and says so.
TEST(Try, EndsAProgramAtTheMemoryItMayTake) {
  temp_dir work;
  const child_result r =
      run_try({"--sound", "--work", work.path() + "/run", case_file("past-its-memory")});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  const std::string last = last_line(r.out);
  EXPECT_TRUE(r.exited && r.status == no_verdict) << "status " << r.status << "\n"
                                                  << r.out << r.err;
  EXPECT_TRUE(
      last.starts_with("verdict: none: try ended growwatch when it took more than the 256 MiB"))
      << last;
}
#endif

#ifdef DEMOS_JUDGE_tsan
// A judge whose runtime cannot start has judged nothing: under a data-size
// limit of 1 GB ThreadSanitizer cannot map its shadow memory.
TEST(Try, TellsARuntimeThatFailsAsSuch) {
  limited_tools tools;
  tools.add("setarch", "ulimit -d 1000000",
            "env PATH=" + std::string(std::getenv("PATH")) + " setarch");
  temp_dir work;
  const child_result r =
      run_try({"--sound", "--work", work.path() + "/run", case_file("runtime-fails")},
              {tools.path_variable()});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  const std::string last = last_line(r.out);
  EXPECT_TRUE(r.exited && r.status == no_verdict) << "status " << r.status << "\n"
                                                  << r.out << r.err;
  EXPECT_TRUE(last.starts_with("verdict: none: the runtime of ThreadSanitizer failed")) << last;
}

// A program that crashes before the judge sees the fault: the verdict says
// so in plain words, a miss of the judge's, and shows what the judge said
// of the crash.
TEST(Try, ShowsACrashAsACrash) {
  temp_dir work;
  const child_result r = run_try({"--work", work.path() + "/run", case_file("crash")});
  SKIP_WHERE_TRY_HAD_NO_MEMORY(r);
  const std::string last = last_line(r.out);
  EXPECT_TRUE(r.exited && r.status == judge_wrong) << "status " << r.status << "\n"
                                                   << r.out << r.err;
  EXPECT_TRUE(
      last.starts_with("verdict: ThreadSanitizer missed crash's fault: growwatch crashed first, in "
                       "observe (observer/fn.cpp:"))
      << last;
  EXPECT_NE(r.out.find("ERROR: ThreadSanitizer: SEGV on unknown address"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("\n    #0 observe("), std::string::npos) << r.out;
}
#endif

}  // namespace
