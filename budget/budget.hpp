#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "limits.hpp"

// What the process may still take before the tightest limit, its reserve
// kept.
struct headroom {
  std::uint64_t bytes;
  std::string_view limit;  // which limit binds
};

headroom compute_headroom(const std::vector<limit_reading>& readings);

// Keeps a growing table within the headroom. Other processes take memory
// too, copies of the same program among them, so the limits are read again
// before the table grows more than a step past the last reading: 1/64 of the
// headroom that reading left, at least 64 KiB and at most 64 MiB. N copies
// (up to 64) that all read the same headroom take together no more than it
// and 64 KiB for each copy but one; a single growth larger than the step is
// checked against a reading of its own.
//
// A reading holds only while the thread keeps its processor. On a busy
// machine a copy waits many milliseconds between its turns, while the others
// take what it read; the rest of its step would then come on top of theirs.
// So the limits are read again, too, after a pause of more than a
// millisecond since the last check, far longer than an append takes.
struct budget {
  using clock = std::chrono::steady_clock;
  std::function<std::vector<limit_reading>()> read = read_limits;
  std::function<clock::time_point()> clock_now = clock::now;
  std::uint64_t ceiling = 0;     // bytes the table may reach, as of the last reading
  std::uint64_t next_check = 0;  // table size past which to read again
  std::string_view limit;        // the limit that set the ceiling
  clock::time_point checked{};   // when fits() last let the table grow or not
};

// True if the table may grow from `now` to `after` bytes.
bool fits(budget& g, std::uint64_t now, std::uint64_t after);

// A size as the messages tell it: in MiB from 10 MiB ("2344 MiB"), in KiB
// below ("1362 KiB"), in bytes below 1 KiB ("512 bytes"); rounded up where
// the figure must not be told below the size (what a table needs, the
// ceiling it has reached), down where it must not be told above (what a
// limit leaves). Held in the object itself, since memory may have run out.
enum class rounding { down, up };
struct size_text {
  char text[32];
};
size_text format_size(std::uint64_t bytes, rounding r);

// What a limit leaves, `bytes`, as the stop message tells it: rounded down,
// so that it is never told above what is left and the next row takes the
// table past it, as format_size tells it where that is not below `table`,
// the size already reached, and else in hundredths of a MiB ("7660.16 MiB"),
// steps of 10 KiB, finer than a row: the next row, 24 KiB, can take a table
// from below a MiB boundary to above the limit.
size_text format_ceiling(std::uint64_t bytes, std::uint64_t table);
