#pragma once

#include <vector>

#include "interleave.hpp"

// growwatch's two threads: the observer's lines and main's growth reports,
// kept (a copy per report: for a few dozen of them) if `accept` is given.
std::vector<producer> growwatch_threads(std::function<bool(const records&)> accept = nullptr);
