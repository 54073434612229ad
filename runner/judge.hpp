#pragma once

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text.hpp"

// A judge: the tool that finds a fault in a program (a sanitizer, helgrind,
// the standard library's std::terminate), as its file in
// experiments/judges/ describes it: how its programs run, what it writes
// when it speaks, what its runtime writes when it fails, and how its report
// is cut to the lines that teach. Its fields are read by one table in
// judge.cpp, a row for each key.
struct judge {
  std::string name;  // as the messages give it: "ThreadSanitizer"
  // Its build: CMake's NAME=VALUE settings, what a program links with to
  // have its runtime, the Debian package of that runtime for g++ ("libasan8
  // and libubsan1"), and the tools its runs need, each with its Debian package.
  std::vector<std::string> build;
  std::string links, runtime;
  std::vector<std::pair<std::string, std::string>> tools;
  std::vector<std::string> run;  // the words put before the program, "setarch x86_64 -R"
  std::vector<std::string> env;  // NAME=value set for the program
  // The variables its runtime reads its options from: a run clears the
  // caller's, and a value given to one of them twice is joined, not replaced.
  std::vector<std::string> option_variables;
  // The runtime's option that bounds its memory to the run's need less
  // `below_need_mib`: the variable, the option.
  std::string memory_variable, memory_option;
  std::uint64_t below_need_mib = 0;
  std::string preload;  // a source of the tree built into a library preloaded
  std::uint64_t table_mib =
      0;  // what fillwatch's table takes under it, for the tests; 0 if not given
  // Its positive controls: tests/PROGRAM.cpp, a small faulty program that
  // its build makes, and the text its report of it must hold.
  struct control {
    std::string program, words;
  };
  std::vector<control> controls;
  bool halts = false;         // it ends the program once it has spoken
  int stop_signal = SIGKILL;  // how a run of it is ended at its event
  int speaks_by_signal = 0;   // the signal by which it ends a program when it speaks
  texts speaks, fails, crash;
  std::string counts;  // the text after which it gives its count of faults
  // What a line of its report means, for a judge whose report is a line:
  // the line's text, then the meaning in the learner's words.
  std::vector<std::pair<std::string, std::string>> means;
  // The tool its runtime names frames with, where it needs one, the Debian
  // package that has it, and the runtime's option that gives its path.
  std::string symbolizer, symbolizer_package, symbolizer_option;
  struct excerpt_rules {
    texts strips, from, keeps, frame, to, summary;
    std::size_t frames = 0, output_lines = 0;
  } excerpt;
};

// The judge of the file at `path`; `error` tells what is wrong with it, if
// anything (then the judge is not to be used).
judge read_judge(const std::string& path, std::string& error);
// The same of `text`, the file's whole text, as read from `path`.
judge judge_of(const std::string& path, std::string_view text, std::string& error);

// The judges' files of the directory `dir` (experiments/judges/), by name,
// in order: each file whose name has no ".". None where it cannot be read.
std::vector<std::string> judge_names(const std::string& dir);

// The Debian packages the judge's file names: its tools', its runtime's and
// its symbolizer's.
std::vector<std::string> packages_of(const judge& j);

// Clears the judge's option variables of what the caller's environment
// gives them, so that a run has the judge's own options alone.
void clear_callers_options(const judge& j);

// The variable that bounds the judge's memory to `need_mib` less what its
// file keeps below it ("TSAN_OPTIONS=memory_limit_mb=3072"), or empty where
// it has none.
std::string memory_bound(const judge& j, std::uint64_t need_mib);

// What a report's text holds, each read through read_report
// (report_parse.hpp), which reads it once for all of them.

// The report's lines, each without what the judge strips off its start.
std::vector<std::string> report_lines(const judge& j, const std::string& report);

// The count of faults the judge gives in `report`, or -1.
long fault_count(const judge& j, const std::string& report);

// The line of `report` where the judge first spoke, if it did. A line that
// tells its runtime failed is not its speaking.
std::optional<std::string> spoke(const judge& j, const std::string& report);

// The line of `report` where the judge's runtime says that it failed itself
// (it could not start, or a check of its own failed) before it spoke; empty
// if none: such a run judged nothing.
std::string runtime_failure(const judge& j, const std::string& report);

// The line where the judge tells that the program crashed, and the first
// frame of the stack after it; empty if it tells no crash.
struct crash_place {
  std::string line, frame;
};
crash_place crash_of(const judge& j, const std::string& report);

// Whether the report has frames and its runtime could name the function of
// none of them: "#0 <null> <null> (fillwatch+0xebaa4)", "#0 0x55e8006d42c2  (/b/ticktrio+0x42c2)".
// A frame of a library without its symbols may lack a name beside others
// that have one.
bool frames_unnamed(const judge& j, const std::string& report);

// The report cut to the lines that teach, as the judge's file says;
// empty where the report holds none of them.
std::vector<std::string> excerpt(const judge& j, const std::string& report);
