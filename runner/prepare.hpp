#pragma once

#include <chrono>
#include <string>

#include "experiment.hpp"
#include "status.hpp"

// One half of a lesson, before its runs: `sources` the tree it is copied
// from, `file` its experiment's file, `work` the directory given for it.
struct half_setup {
  std::string sources, file, work;
  bool sound = false;
  std::string cxx, cmake;
  long bound = 0;
  std::chrono::steady_clock::time_point deadline;  // the build is ended at it
};

// What prepare made: the work directory, absolute; the program, in it;
// the sources it was built from (the copy in it, or the kept tree's, which
// its reports name); and the judge's preloaded library in it, or "" where
// the judge has none.
struct half_built {
  std::string work, program, src, preload;
};

// Whether the memory that the lesson's run needs is free now; else says so
// and gives no_room.
try_status memory_free(const lesson& l);

// The tools the half needs, the room for its run, then the copy of the
// sources in the work directory, patched unless sound, and its program built
// for the judge, the judge's preload beside it; each failure told on
// standard error, with its status.
try_status prepare(const lesson& l, const half_setup& s, half_built& built);

// Whether `name` is a program that can be run: a path, or found on PATH.
bool on_path(const std::string& name);
