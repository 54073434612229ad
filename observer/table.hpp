#pragma once

#include <vector>

// The row table that main owns and the observer reads.
using table = std::vector<std::vector<float>>;
