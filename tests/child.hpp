#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// g++ 12 names the sanitizers by macros, clang by __has_feature.
#if defined(__has_feature)
#define DEMOS_HAS_FEATURE(x) __has_feature(x)
#else
#define DEMOS_HAS_FEATURE(x) 0
#endif

constexpr bool thread_sanitized_build() {
#if defined(__SANITIZE_THREAD__) || DEMOS_HAS_FEATURE(thread_sanitizer)
  return true;
#else
  return false;
#endif
}

// True in builds with AddressSanitizer or ThreadSanitizer, which need more
// address space than a small RLIMIT_AS allows and must come first in the
// list of preloaded libraries.
constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || DEMOS_HAS_FEATURE(address_sanitizer)
  return true;
#else
  return thread_sanitized_build();
#endif
}

// Cross-compiled, with an emulator that runs the tests and the programs:
// DEMOS_EMULATOR, its command line with its words split by |.
constexpr bool emulated_build() { return sizeof(DEMOS_EMULATOR) > 1; }

// Why a small RLIMIT_AS cannot bound a program in this build, or null: the
// sanitizers need more address space, and under an emulator the limit is
// the emulator's, which maps the program's memory among its own.
constexpr const char* no_address_space_limit() {
  return sanitized_build()  ? "the sanitizers need more address space than the limit"
         : emulated_build() ? "under the emulator the address-space limit is the emulator's"
                            : nullptr;
}

// Runs a program as a child process in a process group of its own, with its
// output read through pipes, and ends the group once the event under test
// has shown (`enough`, `until_main_waits`), at a deadline that only bounds a
// run gone wrong, or when its resident memory passes a cap.
struct child_options {
  explicit child_options(std::vector<std::string> args) : argv(std::move(args)) {}
  std::vector<std::string> argv;
  std::chrono::milliseconds deadline{sanitized_build() ? 180000 : 60000};
  std::size_t max_rss = std::size_t{1} << 30;
  std::optional<std::size_t> address_space;  // RLIMIT_AS for the child
  std::string stdout_path;                   // a file for standard output instead of a pipe
  std::vector<std::string> env;              // NAME=value added to the environment
  std::function<bool(const std::string& out, const std::string& err)> enough;
  // Close the reading end of standard output once this says so, as a reader
  // that goes away does.
  std::function<bool(const std::string& out, const std::string& err)> close_stdout_when;
  bool ignore_sigpipe = false;    // as `trap '' PIPE` in a shell: writes fail with EPIPE
  // The event: its main thread waits in a join (or, where the kernel does
  // not tell that, has slept for half a second).
  bool until_main_waits = false;
  // With until_main_waits: the run reads on after the wait until this many
  // whole lines begun after it have come on standard output, so that a test
  // sees what follows the wait too.
  std::size_t lines_after_wait = 0;
  // A whole line on standard error that starts with this, the program's own
  // word that it stopped or failed, ends the run: the event will not come,
  // unless `event_can_follow`, asked then, says it still can.
  std::string ends_on;
  std::function<bool(const std::string& out, const std::string& err)> event_can_follow;
  // How it is ended: SIGKILL, or a signal that lets it tell what it found
  // (valgrind writes its summary on SIGINT), then SIGKILL if it does not end.
  int stop_signal = SIGKILL;
};

struct child_result {
  std::string out, err;
  bool exited = false;  // false: killed by us or by a signal
  int status = -1;      // exit status, or the signal that ended it
  bool hit_memory_cap = false;
  bool main_waited = false;
  std::size_t out_at_wait = 0;  // the size of `out` when main was first seen waiting
  bool enough = false;       // `enough` said so
  bool ended_on_message = false;  // a line that `ends_on` names came
  std::size_t peak_rss = 0;  // the most resident memory seen
  std::chrono::milliseconds elapsed{};
};

child_result run_child(const child_options& options);

// Options for a run that may size fillwatch's 2.3 GiB table: the sanitizers
// make it larger (ThreadSanitizer's peak is bounded to what try's
// last-row-lock needs, AddressSanitizer's is 3.1 GiB) and the sizing and the
// fill tens of seconds. The test adds to its env rather than replacing it.
child_options big_table_child(std::string program);

// The memory a run of fillwatch that sizes its table needs, for room_now():
// the table with what fillwatch keeps beside it, or a sanitizer's peak.
std::uint64_t big_table_need();

// What the sanitizers write when they find a fault.
bool has_sanitizer_report(const std::string& err);

// The line of `err` where a sanitizer's runtime says that it failed itself
// (it could not start on this memory layout, map its shadow, or a check of
// its own failed), or empty: such a run judged nothing.
std::string sanitizer_runtime_failure(const std::string& err);

// The output up to and including its last line end: a killed child may
// leave a line unfinished.
std::string whole_lines(const std::string& out);

// How often `what` occurs in `in`, not overlapping.
std::size_t occurrences(const std::string& in, const std::string& what);
