#pragma once

#include <chrono>
#include <csignal>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// What a run's output must show, `out` its standard output and `err` its
// standard error so far.
using output_check = std::function<bool(const std::string& out, const std::string& err)>;

// One step of the event a run waits for. The steps hold in order: each is
// looked at only once the ones before it hold.
struct step {
  enum class kind {
    output,  // standard output's lines hold `text` `count` times in all
    error,   // the same for standard error
    join,    // the main thread waits in a join (where the kernel does not
             // tell that, it has slept for half a second)
    lines,   // `count` whole lines on standard output begun after the step before
    end,     // the program ended by itself, with `status` if given
  };
  kind what = kind::end;
  std::string text;  // matched in each line as a judge's texts are (judge.hpp)
  std::size_t count = 1;
  std::optional<int> status;  // exit status, a signal's as signal_status gives it
};

// Runs a program as a child process in a process group of its own, with its
// output read through pipes, and ends the group once the event has shown, at
// a deadline that only bounds a run gone wrong, or when its resident memory
// passes a cap.
struct run_options {
  explicit run_options(std::vector<std::string> args) : argv(std::move(args)) {}
  std::vector<std::string> argv;
  std::chrono::milliseconds deadline{60000};
  std::size_t max_rss = std::size_t{1} << 30;
  std::optional<std::size_t> address_space;  // RLIMIT_AS for the child
  std::string stdout_path;                   // a file for standard output instead of a pipe
  std::vector<std::string> env;              // NAME=value added to the environment
  // The variables whose value in `env` is joined to the one already there,
  // after a ':', rather than put in its place: the preload, and a judge's
  // option variables (judge.hpp), so that both hold.
  std::vector<std::string> joined{"LD_PRELOAD"};
  std::string argv0;  // the program's own name, if not argv[0]
  // Conditions of the run: the program on one processor, the first the
  // caller may use; each thread that starts once its output holds this text
  // ("": every thread but main) at the idle priority while main runs, and at
  // its own whenever main waits.
  bool one_processor = false;
  std::optional<std::string> idle_new_after;
  // The event: its steps, in order. A run with none goes until it ends by
  // itself or is ended.
  std::vector<step> event;
  // Ends the run as soon as it holds, whatever step the event is at.
  output_check enough;
  // Close the reading end of standard output once this says so, as a reader
  // that goes away does.
  output_check close_stdout_when;
  bool ignore_sigpipe = false;  // as `trap '' PIPE` in a shell: writes fail with EPIPE
  // A whole line on standard error that starts with this, the program's own
  // word that it stopped or failed, ends the run: the event will not come,
  // unless `event_can_follow`, asked then, says it still can.
  std::string ends_on;
  output_check event_can_follow;
  // Once this holds (a judge that has spoken and ends the program itself),
  // the event no longer ends the run: it goes until the program ends.
  output_check let_it_end;
  // How it is ended: SIGKILL, or a signal that lets it tell what it found
  // (valgrind writes its summary on SIGINT), then SIGKILL if it does not end.
  int stop_signal = SIGKILL;
  // Cross-compiled: the emulator that runs programs built for the target,
  // its words; such a program is started through it.
  std::vector<std::string> emulator;
};

struct run_result {
  std::string out, err;
  bool exited = false;        // false: killed by us or by a signal
  int status = -1;            // exit status, or signal_status of the signal that ended it
  bool ended_itself = false;  // it ended before the run ended it
  bool reached = false;       // every step of the event held
  bool hit_memory_cap = false;
  bool hit_deadline = false;
  bool main_waited = false;
  std::size_t out_at_wait = 0;    // the size of `out` when main was first seen waiting
  bool enough = false;            // `enough` said so
  bool ended_on_message = false;  // a line that `ends_on` names came
  std::string conditions_failed;  // why the run could not be given its conditions
  std::size_t peak_rss = 0;       // the most resident memory seen
  std::chrono::milliseconds elapsed{};
};

run_result run_to_event(const run_options& options);

// Why a thread of this process could not take the idle priority and have
// its own back, or empty: without CAP_SYS_NICE, a RLIMIT_NICE under 20
// keeps a thread idle for good, and a run does not idle one then.
std::string idle_priority_refused();

// A program ended by signal N has status 128 + N, as a shell gives it.
inline int signal_status(int signal) { return 128 + signal; }
inline int signal_in(int status) { return status > 128 ? status - 128 : 0; }

// How often `what` occurs in `in`, not overlapping.
std::size_t occurrences(const std::string& in, const std::string& what);
