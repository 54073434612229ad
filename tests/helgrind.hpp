#pragma once

#include <csignal>
#include <string>

#include "child.hpp"

// A run of `program` under valgrind's helgrind, which sees inside the
// standard library where ThreadSanitizer cannot, with valgrind's own
// suppressions and nothing else. --fair-sched: valgrind runs one thread at
// a time; taking turns in order makes the threads' work interleave much
// more, as it does on real cores.
inline child_options under_helgrind(std::string program) {
  child_options o({VALGRIND, "--tool=helgrind", "--fair-sched=yes", "--vgdb=no", std::move(program)});
  o.stop_signal = SIGINT;  // valgrind writes its summary as the program ends
  o.deadline = std::chrono::minutes(10);
  return o;
}
