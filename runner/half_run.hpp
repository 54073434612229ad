#pragma once

#include <chrono>
#include <string>

#include "experiment.hpp"
#include "status.hpp"

// One run of a half whose program is built: `work` takes its report and its
// output, `src` is the copy of the sources it was built from, `preload` the
// judge's library where it has one, `cxx` the compiler it was built with.
struct half_request {
  std::string program, work, src, preload, cxx;
  bool sound = false;
  long bound = 0;                                  // try's, in seconds, for the verdict's words
  std::chrono::steady_clock::time_point deadline;  // the run is ended at it
};

// Runs the half to its event: writes the report and the output into
// `work`, the lines that teach and the verdict on standard output, and
// gives the verdict's status.
try_status run_half(const lesson& l, const half_request& h);
