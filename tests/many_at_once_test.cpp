// Copies of growwatch and fillwatch started at the same moment in one memory
// cgroup of the test's own, as a class starts them on one machine: each stops
// or refuses with its message, the cgroup keeps its reserve free, and the
// kernel neither reclaims at the limit nor kills. Here on cgroup v1; the
// cgroup v2 guest (tests/guest/) runs the same on v2.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <latch>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cgroup.hpp"
#include "child.hpp"
#include "kernel_files.hpp"
#include "room_skip.hpp"

namespace {

constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;

constexpr const char* sanitized = skip_shadow_not_counted;

// Ends what is left in the group and removes it, once its standard input
// closes: when the test ends, however it ends. Started in the background, it
// is no longer the test's child, so that it outlives a test killed with its
// children.
constexpr const char* watchdog = R"(
( cat >/dev/null
  [ -f "$1/cgroup.procs" ] || exit 0
  i=0
  while [ $i -lt 100 ]; do
    pids=$(cat "$1/cgroup.procs")
    [ -z "$pids" ] && break
    kill -KILL $pids
    sleep 0.1
    i=$((i + 1))
  done
  rmdir "$1" ) <&3 &
)";

// A memory cgroup v1 made below this process's own, with a limit of its own,
// removed with whatever runs in it when the object goes, or by the watchdog
// where the test is killed first.
class memory_cgroup {
 public:
  explicit memory_cgroup(std::uint64_t limit) : limit_(limit) {
    std::string parent;
    for (const cgroup_files& f :
         cgroup_memory_files(slurp("/proc/self/cgroup"), slurp("/proc/self/mountinfo"))) {
      if (f.limit.ends_with("/memory.limit_in_bytes")) {
        parent = f.limit.substr(0, f.limit.rfind('/'));
        break;
      }
    }
    if (parent.empty()) {
      why_not_ = "no memory cgroup v1 is mounted here (the cgroup v2 guest runs these cases on v2)";
      return;
    }
    std::string name = parent + "/demos-at-once.XXXXXX";
    if (mkdtemp(name.data()) == nullptr) {
      why_not_ = "cannot make a memory cgroup in " + parent + " (" + std::strerror(errno) +
                 "): it needs root, or a cgroup delegated to this user";
      return;
    }
    path_ = name;
    watch();
    std::ofstream(path_ + "/memory.limit_in_bytes") << limit;
    if (value("memory.limit_in_bytes") != limit) why_not_ = "cannot set the limit of " + path_;
  }

  ~memory_cgroup() {
    if (path_.empty()) return;
    for (int i = 0; i < 100; ++i) {
      std::istringstream pids(slurp(path_ + "/cgroup.procs"));
      bool any = false;
      for (pid_t pid = 0; pids >> pid; any = true) kill(pid, SIGKILL);
      if (!any && rmdir(path_.c_str()) == 0) break;
      usleep(100000);
    }
    if (watch_ >= 0) close(watch_);
  }

  memory_cgroup(const memory_cgroup&) = delete;
  memory_cgroup& operator=(const memory_cgroup&) = delete;

  // Why there is no such cgroup, for a skip; empty if there is.
  const std::string& why_not() const { return why_not_; }
  const std::string& path() const { return path_; }
  std::uint64_t limit() const { return limit_; }
  // A sixteenth of the limit, which the programs keep free.
  std::uint64_t reserve() const { return limit_ / 16; }

  std::uint64_t value(const std::string& file) const {
    return sysctl_value(slurp(path_ + "/" + file)).value_or(~std::uint64_t{0});
  }
  // The out-of-memory kills in the group, as memory.oom_control counts them.
  std::uint64_t oom_kills() const {
    return stat_field(slurp(path_ + "/memory.oom_control"), "oom_kill").value_or(~std::uint64_t{0});
  }

 private:
  void watch() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    const pid_t pid = fork();
    if (pid == 0) {
      // dup2 onto itself would keep it closed on exec.
      if (fds[0] == 3)
        fcntl(3, F_SETFD, 0);
      else
        dup2(fds[0], 3);
      const int null = open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      execl("/bin/sh", "sh", "-c", watchdog, "sh", path_.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[0]);
    watch_ = fds[1];
    if (pid > 0) waitpid(pid, nullptr, 0);
  }

  std::uint64_t limit_;
  std::string path_, why_not_;
  int watch_ = -1;
};

// Starts `copies` runs of `o` at the same moment, each in `group` before its
// program starts, and reads each until `arrived` says that it reached its
// event or until it ends by itself. None is ended before every one has
// arrived or ended, so that none leaves its memory to the others.
std::vector<child_result> run_at_once(
    int copies, child_options o, const memory_cgroup& group,
    std::function<bool(const std::string&, const std::string&)> arrived) {
  std::vector<std::string> argv = {"/bin/sh", "-c", "echo $$ >\"$0\" && exec \"$@\"",
                                   group.path() + "/cgroup.procs"};
  // Cross-compiled, the program runs through the tests' emulator, which
  // run_child() would add only to a program that it starts itself.
  if (emulated_build()) {
    std::istringstream words(DEMOS_EMULATOR);
    for (std::string word; std::getline(words, word, '|');) argv.push_back(word);
    for (const std::string& e : o.env) argv.insert(argv.end(), {"-E", e});
  }
  argv.insert(argv.end(), o.argv.begin(), o.argv.end());
  o.argv = argv;

  std::atomic<int> come{0};
  std::latch start(copies);
  std::vector<child_result> results(static_cast<std::size_t>(copies));
  std::vector<std::thread> threads;
  for (child_result& each : results) {
    threads.emplace_back([&, result = &each, mine = o, here = false]() mutable {
      mine.enough = [&](const std::string& out, const std::string& err) {
        if (!here && arrived(out, err)) {
          here = true;
          ++come;
        }
        return come == copies;
      };
      start.arrive_and_wait();
      try {
        *result = run_child(mine);
      } catch (const std::exception& e) {
        result->err = std::string("the test could not run it: ") + e.what();
      }
      if (!here) ++come;
    });
  }
  for (auto& t : threads) t.join();
  return results;
}

// What the kernel's own counters of the group say of the run: it never
// reached the limit, killed nothing, and at its peak kept the programs'
// reserve free but for a sixteenth of it, for the 64 KiB that the budget
// lets each copy take past a headroom that all of them read (4 MiB for 64
// copies) and the memory that the kernel charges ahead (64 pages for each
// processor, pipe buffers).
void expect_the_kernel_never_acted(const memory_cgroup& group, int copies) {
  EXPECT_EQ(group.value("memory.failcnt"), 0U) << "the group reached its limit";
  EXPECT_EQ(group.oom_kills(), 0U) << "the kernel killed in the group";
  const std::uint64_t peak = group.value("memory.max_usage_in_bytes");
  const std::uint64_t free = group.limit() - std::min(peak, group.limit());
  EXPECT_GE(free, group.reserve() - group.reserve() / 16)
      << "the peak left " << free / KiB << " KiB of the " << group.reserve() / KiB
      << " KiB reserve free";
  std::cout << copies << " copies: peak " << peak / MiB << " MiB of " << group.limit() / MiB
            << " MiB, " << free / KiB << " KiB free at it\n";
}

TEST(ManyAtOnce, GrowwatchCopiesStopWithTheReserveOfTheirCgroupFree) {
  if (sanitized_build()) GTEST_SKIP() << sanitized;
  constexpr int copies = 16;
  SKIP_WITHOUT_ROOM(1024 * MiB, "16 copies of growwatch in a memory cgroup of 1 GiB");
  memory_cgroup group(1024 * MiB);
  if (!group.why_not().empty()) GTEST_SKIP() << group.why_not();

  const auto results = run_at_once(copies, child_options({GROWWATCH}), group,
                                   [](const std::string&, const std::string& err) {
                                     return err.find('\n') != std::string::npos;
                                   });
  const std::regex stop(
      "growwatch: stopped appending at [0-9]+ rows: the next row would take the table past the "
      "[0-9.]+ [KM]iB that the cgroup memory limit leaves it\n");
  for (const child_result& r : results) {
    EXPECT_TRUE(std::regex_match(r.err, stop)) << r.err;
    EXPECT_FALSE(r.exited) << "it ended by itself, status " << r.status;
    EXPECT_EQ(r.status, signal_status(SIGKILL))
        << "it was not ended by the test but with status " << r.status;
  }
  expect_the_kernel_never_acted(group, copies);
}

TEST(ManyAtOnce, FillwatchCopiesThatFitAreSizedAndTheOthersRefuse) {
  if (sanitized_build()) GTEST_SKIP() << sanitized;
  // Room for one table of 2344 MiB once the limit's sixteenth is kept, not for two.
  constexpr int copies = 3;
  SKIP_WITHOUT_ROOM(3584 * MiB, "3 copies of fillwatch in a memory cgroup of 3.5 GiB");
  memory_cgroup group(3584 * MiB);
  if (!group.why_not().empty()) GTEST_SKIP() << group.why_not();

  // Sized: the announcement and an observation line after it.
  const auto sized = [](const std::string& out, const std::string&) {
    return out.starts_with("b init done.\n") && out.find('\n', 13) != std::string::npos;
  };
  const auto results = run_at_once(copies, big_table_child(FILLWATCH), group, sized);
  // All start at the same moment and pass the first check, but a late one may
  // find the table too large already.
  const std::regex refusal(
      "fillwatch: cannot size the table: (memory ran short while it sized: it needs 2344 MiB and, "
      "at [0-9]+ of its 100000 rows, the cgroup memory limit leaves [0-9]+ MiB|it needs 2344 MiB "
      "and the cgroup memory limit leaves [0-9]+ MiB, enough for [0-9]+ of its 100000 rows)\n");
  int sizes = 0, refusals = 0;
  for (const child_result& r : results) {
    if (sized(r.out, r.err)) {
      ++sizes;
      EXPECT_EQ(r.err, "");
      EXPECT_FALSE(r.exited) << "it ended by itself, status " << r.status;
      const std::string line = whole_lines(r.out).substr(13);
      EXPECT_TRUE(line.starts_with("thread 1, vec.size() = 100000, begin addr: 0x")) << line;
    } else {
      ++refusals;
      EXPECT_TRUE(std::regex_match(r.err, refusal)) << r.err;
      EXPECT_TRUE(r.exited && r.status == 1) << "status " << r.status << ", exited " << r.exited;
      EXPECT_EQ(r.out, "");
    }
    std::cout << (sized(r.out, r.err) ? "sized\n" : r.err.empty() ? "neither\n" : r.err);
  }
  EXPECT_EQ(sizes, 1) << "the table fits once in the group";
  EXPECT_EQ(refusals, copies - 1);
  expect_the_kernel_never_acted(group, copies);
}

}  // namespace
