#pragma once

#include <mutex>
#include <ostream>

#include "table.hpp"

// One pass of the observer: under `m`, take a snapshot of the row count, the
// row storage and element 0 of the last row; then, with `m` released, write
// the observation line from the snapshot. Returns false if the last row is
// missing or empty, in which case nothing is written.
bool observe(std::ostream& out, const table& vec, std::mutex& m);

// The observer thread's routine: observe, sleep(0), forever; it never
// returns. Ends the process with status 1 if standard output can no longer
// be written, or if anything else fails (a lock that cannot be taken).
void fn(const table& vec, std::mutex& m);
