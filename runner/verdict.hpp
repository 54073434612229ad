#pragma once

#include <string>
#include <vector>

#include "experiment.hpp"
#include "judge.hpp"
#include "run.hpp"

// The exit statuses of a half's run that the verdict gives; `experiments/try
// --help` lists them with try's own.
enum verdict_status {
  as_expected = 0,   // the patched half's fault found, the sound half silent
  judge_wrong = 1,   // silent on the fault, or speaking on the sound program
  no_verdict = 3,    // the run did not go to its event
  tool_missing = 4,  // the judge spoke, but without the tool that names its frames
};

struct verdict {
  std::vector<std::string> shown;  // the report's lines that teach, or its last lines
  // Where the judge spoke, what its report says in the program's own names
  // (explain.hpp); shown after the report, before the verdict.
  std::vector<std::string> explained;
  std::string line;                // "verdict: ..."
  verdict_status status = no_verdict;
};

// What the run of one half tells: `sound` for the half without the patch;
// `bound` the seconds that try gives the experiment, its build and its run;
// `src` the copy of the sources the program was built from, whose lines the
// explanation quotes ("" where there is none: it says it cannot).
verdict judge_run(const judge& j, const experiment& e, bool sound, const run_result& r, long bound,
                  const std::string& src = "");

// A line as a learner reads it: the copy's sources at `src` named from their
// top, the standard library's headers as <c++>, the table's types by their
// names in the sources.
std::string shorten(std::string line, const std::string& src);
