#pragma once

#include <ostream>

#include "table.hpp"

// Writes where the row storage and row 0's floats lie, and the capacity.
// Only main changes `b`, so main reads it here without the lock.
void write_growth_report(std::ostream& out, const table& b);
