#pragma once

#include <string>
#include <vector>

// experiments/try's command: `args` its arguments, `sources` the tree it
// belongs to (the experiments are in SOURCES/experiments). Gives the exit
// status, one of status.hpp's.
int try_command(const std::vector<std::string>& args, const std::string& sources);
