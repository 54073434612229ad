#pragma once

#include <string>
#include <vector>

#include "judge.hpp"
#include "report_parse.hpp"

// The sources a program was built from: `src` the copy's top (the patched
// copy, as built), `program` its name, whose directory holds its main.
struct built_from {
  std::string src, program;
};

// What a report in which the judge spoke says, in the program's own names:
// for each access of its first fault the thread (by the handle that started
// it), what it did, the line of the program's own code, the locks held; then
// why it is the fault. Made from the report and the sources alone; where
// either does not tell, it says what it could not tell and why.
std::vector<std::string> explain(const judge& j, const report& r, const built_from& sources);
