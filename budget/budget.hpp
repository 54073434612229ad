#pragma once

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

// Keeps a growing table within the headroom, reading the limits again every
// time the table has taken a quarter of what was left (64 MiB at most), since
// other processes take memory too.
struct budget {
  std::function<std::vector<limit_reading>()> read = read_limits;
  std::uint64_t ceiling = 0;     // bytes the table may reach, as of the last reading
  std::uint64_t next_check = 0;  // table size at which to read again
  std::string_view limit;        // the limit that set the ceiling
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
