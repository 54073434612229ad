// Failures every program must tell: one line on standard error, status 1.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "child.hpp"
#include "room_skip.hpp"

namespace {

struct failure_case {
  const char* name;
  const char* program;
  bool output_full;      // standard output is /dev/full
  bool thread_fails;     // the first thread creation fails
  std::string err, out;  // what the program writes
  friend void PrintTo(const failure_case& c, std::ostream* os) { *os << c.name; }
};

class Failure : public testing::TestWithParam<failure_case> {};

TEST_P(Failure, IsToldOnStandardErrorWithStatusOne) {
  const failure_case& c = GetParam();
  if (c.thread_fails && sanitized_build()) GTEST_SKIP() << skip_preload_under_sanitizer;
  // fillwatch sizes its table before it writes or starts a thread.
  if (c.program == std::string(FILLWATCH)) SKIP_WITHOUT_ROOM(big_table_need(), "fillwatch's table");
  child_options o = big_table_child(c.program);
  if (c.output_full) o.stdout_path = "/dev/full";
  if (c.thread_fails) o.env.insert(o.env.end(), {"LD_PRELOAD=" FAIL_THREAD, "FAIL_THREAD_AT=1"});
  const child_result r = run_child(o);
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.err);
  EXPECT_EQ(r.out, c.out);
}

const std::string full = ": write error: No space left on device\n";
const std::string no_observer =
    ": cannot start the observer thread: Resource temporarily unavailable\n";

INSTANTIATE_TEST_SUITE_P(
    Programs, Failure,
    testing::Values(failure_case{"growwatch_full", GROWWATCH, true, false, "growwatch" + full, ""},
                    failure_case{"fillwatch_full", FILLWATCH, true, false, "fillwatch" + full, ""},
                    failure_case{"ticktrio_full", TICKTRIO, true, false, "ticktrio" + full, ""},
                    failure_case{"growwatch_thread", GROWWATCH, false, true,
                                 "growwatch" + no_observer, ""},
                    failure_case{"fillwatch_thread", FILLWATCH, false, true,
                                 "fillwatch" + no_observer, "b init done.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A lock that fails on either side, made to by a preloaded library: the
// thread that meets it ends the process with one line and status 1 rather
// than aborting.
struct lock_case {
  const char* name;
  const char* program;
  const char* side;  // "main" or "other": the observer
  int at;            // which of that side's locks fails; fillwatch's main takes one
  std::string err;
  friend void PrintTo(const lock_case& c, std::ostream* os) { *os << c.name; }
};

class LockFailure : public testing::TestWithParam<lock_case> {};

TEST_P(LockFailure, EndsTheProgramWithTheCauseAndStatusOne) {
  if (sanitized_build()) GTEST_SKIP() << skip_preload_under_sanitizer;
  const lock_case& c = GetParam();
  if (c.program == std::string(FILLWATCH)) SKIP_WITHOUT_ROOM(big_table_need(), "fillwatch's table");
  child_options o = big_table_child(c.program);
  o.env.insert(o.env.end(), {"LD_PRELOAD=" FAIL_LOCK, std::string("FAIL_LOCK_ON=") + c.side,
                             "FAIL_LOCK_AT=" + std::to_string(c.at)});
  const child_result r = run_child(o);
  EXPECT_TRUE(r.exited) << r.err;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, c.err);
}

const std::string invalid = ": cannot go on: Invalid argument\n";

INSTANTIATE_TEST_SUITE_P(
    Sides, LockFailure,
    testing::Values(lock_case{"growwatch_main", GROWWATCH, "main", 100, "growwatch" + invalid},
                    lock_case{"growwatch_observer", GROWWATCH, "other", 100, "growwatch" + invalid},
                    lock_case{"fillwatch_main", FILLWATCH, "main", 1, "fillwatch" + invalid},
                    lock_case{"fillwatch_observer", FILLWATCH, "other", 100,
                              "fillwatch" + invalid}),
    [](const auto& info) { return std::string(info.param.name); });

// Once main has stopped writing (fillwatch after "b init done.", growwatch
// after its memory stop), only the observer writes: when its reader goes
// away, with SIGPIPE ignored as `trap '' PIPE` does, the observer must tell
// the failed write and end the program.
struct alone_case {
  const char* name;
  const char* program;
  bool memory_stop;  // wait for growwatch's stop before the reader goes away
  std::string err;   // all that is written on standard error
  friend void PrintTo(const alone_case& c, std::ostream* os) { *os << c.name; }
};

class ObserverAlone : public testing::TestWithParam<alone_case> {};

TEST_P(ObserverAlone, EndsTheProgramWhenItsOwnWriteFails) {
  const alone_case& c = GetParam();
  if (const char* why = no_address_space_limit(); c.memory_stop && why) GTEST_SKIP() << why;
  // Where less than the limit is free, another limit binds first.
  if (c.memory_stop) SKIP_WITHOUT_ROOM(std::uint64_t{1} << 30, "growwatch under a 768 MiB limit");
  if (c.program == std::string(FILLWATCH)) SKIP_WITHOUT_ROOM(big_table_need(), "fillwatch's table");
  child_options o = big_table_child(c.program);
  if (c.memory_stop) o.address_space = std::size_t{768} << 20;
  o.ignore_sigpipe = true;
  const std::string line = "thread 1, vec.size() = ";
  o.close_stdout_when = [&c, &line](const std::string& out, const std::string& err) {
    if (c.memory_stop) return err.ends_with("leaves it\n");
    const auto at = out.find(line, out.find("b init done.\n"));
    return at != std::string::npos && out.find('\n', at) != std::string::npos;
  };
  const child_result r = run_child(o);
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
  EXPECT_TRUE(r.exited) << "the observer went on after its write failed: " << r.err;
  EXPECT_EQ(r.status, 1);
  if (c.memory_stop) {
    EXPECT_TRUE(r.err.starts_with("growwatch: stopped appending at ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("leaves it\n" + c.err)) << r.err;
  } else {
    EXPECT_EQ(r.err, c.err);
  }
}

const std::string broken = ": write error: Broken pipe\n";

INSTANTIATE_TEST_SUITE_P(
    Programs, ObserverAlone,
    testing::Values(alone_case{"fillwatch_filling", FILLWATCH, false, "fillwatch" + broken},
                    alone_case{"growwatch_after_its_stop", GROWWATCH, true, "growwatch" + broken}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
