// run_to_event's own guards (runner/run.cpp): a start that fails leaves no
// descriptor open; a thread at the idle priority has its own back whenever
// main waits, so that it can let go of the lock main waits for.
#include "run.hpp"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "as_a_user.hpp"
#include "child.hpp"

namespace {

// The descriptors this process has open.
std::set<int> open_descriptors() {
  std::set<int> fds;
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return fds;
  while (const dirent* entry = readdir(dir))
    if (entry->d_name[0] != '.') fds.insert(std::atoi(entry->d_name));
  fds.erase(dirfd(dir));
  closedir(dir);
  return fds;
}

// A resource limit of this process lowered for as long as it lives.
class lowered_limit {
 public:
  lowered_limit(int resource, rlim_t to) : resource_(resource) {
    getrlimit(resource_, &old_);
    rlimit lowered = old_;
    lowered.rlim_cur = to;
    set_ = setrlimit(resource_, &lowered) == 0;
  }
  ~lowered_limit() { setrlimit(resource_, &old_); }
  lowered_limit(const lowered_limit&) = delete;
  lowered_limit& operator=(const lowered_limit&) = delete;
  bool set() const { return set_; }

 private:
  int resource_;
  rlimit old_{};
  bool set_ = false;
};

enum class cause { output_file, second_pipe, fork };

struct start_case {
  const char* name;
  cause failing;
  const char* what;  // the exception's
  friend void PrintTo(const start_case& c, std::ostream* os) { *os << c.name; }
};

const start_case start_cases[] = {
    {"OutputFileCannotBeOpened", cause::output_file,
     "cannot open /nonexistent-demos-dir/output: No such file or directory"},
    // Room for one pipe's two ends, not for the second pipe.
    {"SecondPipeFails", cause::second_pipe, "pipe2: Too many open files"},
    {"ForkFails", cause::fork, "fork: Resource temporarily unavailable"},
};

class FailedStart : public testing::TestWithParam<start_case> {};

// What is wrong, where the start fails as the case says; where root would
// fork past RLIMIT_NPROC, as the user nobody.
std::string failed_start_leaves(const start_case& c) {
  run_options o({"/bin/true"});
  if (c.failing == cause::output_file) o.stdout_path = "/nonexistent-demos-dir/output";
  const std::set<int> before = open_descriptors();
  if (before.empty()) return "no descriptors seen in /proc/self/fd";
  // The limit on descriptors is the number one past the highest: past the
  // second free one, which with the first makes the first pipe.
  int free_ones = 0, limit = 0;
  for (int fd = 0; free_ones < 2; ++fd)
    if (!before.count(fd)) ++free_ones, limit = fd + 1;
  std::optional<lowered_limit> lowered;
  if (c.failing == cause::second_pipe) lowered.emplace(RLIMIT_NOFILE, limit);
  if (c.failing == cause::fork) {
    lowered.emplace(RLIMIT_NPROC, 0);
    const pid_t probe = fork();
    if (probe == 0) _exit(0);
    if (probe > 0) {
      waitpid(probe, nullptr, 0);
      return "SKIP";
    }
  }
  if (lowered && !lowered->set()) return "the limit could not be lowered";
  std::string what;
  try {
    run_to_event(o);
  } catch (const std::exception& e) {
    what = e.what();
  }
  lowered.reset();
  std::string wrong = open_descriptors() != before ? "descriptors were left open; " : "";
  if (what != c.what) wrong += "it failed with \"" + what + "\", not \"" + c.what + "\"";
  return wrong;
}

TEST_P(FailedStart, LeavesNoDescriptorOpen) {
  const start_case& c = GetParam();
  const std::string wrong = c.failing == cause::fork
                                ? as_a_user([&] { return failed_start_leaves(c); })
                                : failed_start_leaves(c);
  if (wrong == "SKIP")
    GTEST_SKIP() << "needs a user whose fork RLIMIT_NPROC stops (not one with CAP_SYS_RESOURCE)";
  EXPECT_EQ(wrong, "");
}

INSTANTIATE_TEST_SUITE_P(Cases, FailedStart, testing::ValuesIn(start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A run that starts leaves none open either, nor one whose program is not there.
TEST(Start, LeavesNoDescriptorOpenAfterARun) {
  const std::set<int> before = open_descriptors();
  run_options ran({"/bin/echo", "hello"});
  EXPECT_EQ(run_to_event(ran).out, "hello\n");
  run_options missing({"/nonexistent-demos-program"});
  EXPECT_EQ(run_to_event(missing).status, 127);
  EXPECT_EQ(open_descriptors(), before);
}

// The first processor the caller may use, as a run on one processor has.
cpu_set_t first_processor_of_mine() {
  cpu_set_t allowed{}, one{};
  sched_getaffinity(0, sizeof allowed, &allowed);
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  return one;
}

// A process that keeps one processor busy at the normal priority while it
// lives, as a learner's other work does.
class processor_hog {
 public:
  explicit processor_hog(const cpu_set_t& cpu) : pid_(fork()) {
    if (pid_ == 0) {
      sched_setaffinity(0, sizeof cpu, &cpu);
      for (std::atomic<unsigned long> n = 0;; n.fetch_add(1, std::memory_order_relaxed)) {
      }
    }
  }
  ~processor_hog() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  processor_hog(const processor_hog&) = delete;
  processor_hog& operator=(const processor_hog&) = delete;
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_;
};

// lock_at_idle's threads, each started after its first line, hold the lock
// that main then waits for, at the idle priority while main runs, on one
// processor beside a busy process. Given its priority back whenever main
// waits, each lets go within a few tenths of a second; left idle even once,
// it gets almost no time behind that process and the run reaches its
// deadline.
child_options lock_at_idle_run() {
  child_options o({LOCK_AT_IDLE});
  o.one_processor = true;
  o.idle_new_after = "threads start";
  o.event = steps({"output \"done\"", "end 0"});
  o.deadline = std::chrono::seconds(5);
  return o;
}

TEST(IdlePriority, IsGivenBackWheneverMainWaits) {
  if (const std::string why = idle_priority_refused(); !why.empty()) GTEST_SKIP() << why;
  const processor_hog hog(first_processor_of_mine());
  ASSERT_TRUE(hog.started());
  const child_result r = run_child(lock_at_idle_run());
  EXPECT_EQ(r.conditions_failed, "");
  EXPECT_FALSE(r.hit_deadline)
      << "a thread at the idle priority held the lock that main waited for, behind a "
         "busy process: it did not have its priority back while main waited";
  EXPECT_TRUE(r.reached) << r.out << r.err;
}

// Where an idled thread could not have its priority back (an ordinary user
// without CAP_SYS_NICE or a RLIMIT_NICE of 20; root's run checks it as
// nobody), a run does not idle any: it says why and ends, as a run whose
// conditions cannot be given.
TEST(IdlePriority, IsNotGivenWhereItCouldNotBeGivenBack) {
  const std::string wrong = as_a_user([] {
    const std::string why = idle_priority_refused();
    if (why.empty()) return std::string();
    const child_result r = run_child(lock_at_idle_run());
    if (r.conditions_failed != why)
      return "the run idled threads that could not have their priority back: conditions_failed \"" +
             r.conditions_failed + "\", where \"" + why + "\" was expected";
    return std::string();
  });
  EXPECT_EQ(wrong, "");
}

}  // namespace
