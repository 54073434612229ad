#pragma once

#include <string>

#include "child.hpp"

// A run of `program` under valgrind's helgrind, which sees inside the
// standard library where ThreadSanitizer cannot, with valgrind's own
// suppressions and nothing else, as its judge's file runs it.
inline child_options under_helgrind(std::string program) {
  const judge& j = judge_named("helgrind");
  std::vector<std::string> words = j.run;
  words.push_back(std::move(program));
  child_options o(words);
  o.stop_signal = j.stop_signal;
  o.deadline = std::chrono::minutes(10);
  return o;
}
