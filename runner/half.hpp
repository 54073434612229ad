#pragma once

#include <string>

#include "experiment.hpp"
#include "run.hpp"

// How one half of a lesson runs its program: `program` the path of the
// program built for the judge; `left_seconds` what is left of try's bound;
// `preload` a library the judge preloads, `symbolizer` the tool that names
// its frames, each empty where there is none.
struct half_paths {
  std::string program, preload, symbolizer;
  long left_seconds = 1;
};
run_options options_for(const lesson& l, const half_paths& paths);
