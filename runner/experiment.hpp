#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "judge.hpp"
#include "run.hpp"

// An experiment: a patch that takes one safety measure out of the
// programs, with the fields above its first "diff --git" that say what its
// run needs and what its judge must tell (experiments/*.patch).
struct experiment {
  std::string name;    // the file's name without ".patch"
  std::string lesson;  // its opening "#" lines, joined: what it teaches, as the README tells it
  std::string judge;   // the name of its judge's file in experiments/judges/
  int judge_line = 0;
  std::string program;            // growwatch, fillwatch or ticktrio
  std::string takes_out;          // what the patch takes out
  std::string tells;              // what the judge tells of it, as the verdict gives it
  std::uint64_t need_mib = 0;     // the memory either half may take
  std::string event;              // the event, as the messages give it
  std::vector<step> until;        // the event's steps
  std::vector<std::string> says;  // what the judge's report must hold, each in a line of it
  int says_line = 0;              // the line of the first, for what is wrong with them
  // The conditions of the run.
  std::vector<std::string> env;  // NAME=value added to the judge's, a sanitizer's options joined
  bool one_processor = false;
  std::optional<std::string> idle_new_after;
  std::size_t name_length = 0;  // the program started under a name of this many characters
  std::string output_to;        // a file for its standard output instead of a pipe
};

// The experiment of the file at `path`; `error` tells what is wrong with
// it, if anything ("PATH:LINE: FIELD: why"; then it is not to be run).
experiment read_experiment(const std::string& path, std::string& error);
// The same of `text`, the file's whole text, as read from `path`.
experiment experiment_of(const std::string& path, std::string_view text, std::string& error);

// An experiment with its judge, `judges` the directory of the judges'
// files, each checked against the other: the judge must be able to write
// what the experiment says it writes.
struct lesson {
  experiment e;
  judge j;
  std::string judge_file;
};
lesson read_lesson(const std::string& path, const std::string& judges, std::string& error);
// What is wrong with the experiment of the file at `path` beside its judge,
// "PATH:LINE: FIELD: why", or empty.
std::string fault_beside(const std::string& path, const experiment& e, const judge& j);

// The step of an event that `line` gives (output "TEXT" [N], error "TEXT"
// [N], join, lines N, end [STATUS]); `error` tells what is wrong with it.
step step_of(const std::string& line, std::string& error);
// The steps that `lines` give, as an experiment's `until` fields; a wrong
// one is a fault of the caller's, thrown.
std::vector<step> steps(std::initializer_list<std::string> lines);
