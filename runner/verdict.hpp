#pragma once

#include <string>
#include <vector>

#include "experiment.hpp"
#include "judge.hpp"
#include "run.hpp"
#include "status.hpp"

// A verdict is one of try's statuses (status.hpp): as_expected, judge_wrong,
// no_verdict or tool_missing.
using verdict_status = try_status;

struct verdict {
  std::vector<std::string> shown;  // the report's lines that teach, or its last lines
  // Where the judge spoke, what its report says in the program's own names
  // (explain.hpp); shown after the report, before the verdict.
  std::vector<std::string> explained;
  std::string line;  // "verdict: ..."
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
