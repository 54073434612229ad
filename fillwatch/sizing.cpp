#include "sizing.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <new>
#include <thread>

#include "report.hpp"

namespace {

using steady = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Copies started at once grow alike and all find at the same reading that
// their tables no longer fit together: were they all to refuse then, none
// would be sized. Each waits instead, holding what it took, for a time of
// its own, set by its process ID (copies started together have IDs close
// together), so that one refuses first and the others can take what it
// releases. A step of 250 ms outlasts what tells the copies apart: the
// time between their readings and the time a copy takes to release its
// rows before the first of them shows, even in an emulated machine.
milliseconds patience() { return milliseconds(250 * (1 + getpid() % 8)); }

// Reads the limits every 5 ms until the whole table fits again or patience
// runs out. Memory coming back, as another copy releases its table, holds
// patience off for a while.
bool room_comes_back(budget& g, std::uint64_t now, std::uint64_t need) {
  auto until = steady::now() + patience();
  const auto latest = until + std::chrono::seconds(3);
  for (std::uint64_t last = g.ceiling; steady::now() < until; last = g.ceiling) {
    std::this_thread::sleep_for(milliseconds(5));
    if (fits(g, now, need)) return true;
    if (g.ceiling > last + (std::uint64_t{1} << 20))
      until = std::min(latest, std::max(until, steady::now() + milliseconds(250)));
  }
  return false;
}

// The last row first: the allocator gives memory back from the top of its
// heap, so that what is released shows at once to the copies that wait.
void release(table& b) noexcept {
  while (!b.empty()) b.pop_back();
  table().swap(b);
}

}  // namespace

void fill_row(std::vector<float>& row, int M) {
  for (int j = 0; j < M; ++j) row[j] = static_cast<float>(j);
}

std::uint64_t table_bytes(int N, int M) {
  // Widened first: 100000 * 6137 * 4 is 2454800000, more than a 32-bit int holds.
  const std::uint64_t rows = static_cast<std::uint64_t>(N);
  return rows * sizeof(table::value_type) + rows * static_cast<std::uint64_t>(M) * sizeof(float);
}

void size_table(table& b, int N, int M) {
  b.resize(N);
  for (int i = 0; i < N; ++i) b[i].resize(M);
}

bool size_within_budget(table& b, int N, int M, budget& g) noexcept {
  const char* what = "cannot size the table";
  const std::uint64_t need = table_bytes(N, M);
  // Built without allocating, since memory may have run out.
  char why[224];
  try {
    if (!fits(g, 0, need)) {
      // Each row takes its floats and its row object.
      const std::uint64_t rows = g.ceiling / table_bytes(1, M);
      std::snprintf(
          why, sizeof why, "it needs %s and the %.*s leaves %s, enough for %llu of its %d rows",
          format_size(need, rounding::up).text, static_cast<int>(g.limit.size()), g.limit.data(),
          format_size(g.ceiling, rounding::down).text, static_cast<unsigned long long>(rows), N);
      report(what, why);
      return false;
    }
    // Other programs, other copies of this one among them, take memory while
    // the table is sized: the whole table must still fit at every reading.
    b.resize(N);
    const std::uint64_t row = table_bytes(1, M) - table_bytes(1, 0);
    std::uint64_t now = table_bytes(N, 0);
    for (int i = 0; i < N; ++i, now += row) {
      if ((!fits(g, now, now + row) || g.ceiling < need) && !room_comes_back(g, now, need)) {
        release(b);
        std::snprintf(why, sizeof why,
                      "memory ran short while it sized: it needs %s and, at %d of its %d rows, "
                      "the %.*s leaves %s",
                      format_size(need, rounding::up).text, i, N, static_cast<int>(g.limit.size()),
                      g.limit.data(), format_size(g.ceiling, rounding::down).text);
        report(what, why);
        return false;
      }
      b[i].resize(M);
    }
    return true;
  } catch (const std::bad_alloc&) {
    table().swap(b);
    std::snprintf(why, sizeof why, "out of memory (it needs %s)",
                  format_size(need, rounding::up).text);
    report(what, why);
  } catch (...) {
    table().swap(b);
    report_exception(what);
  }
  return false;
}

void fill(table& b, std::mutex& m, int N, int M) {
  // With no rows, N - 1 below would index before the first.
  if (N <= 0) return;
  for (int i = 0; i < N - 1; ++i) fill_row(b[i], M);
  std::scoped_lock lock(m);
  fill_row(b[N - 1], M);
}
