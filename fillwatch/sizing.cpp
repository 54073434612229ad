/*
 * Computes the size of a table of float rows, allocates it and fills it. size_within_budget()
 * weighs the whole table before the first allocation, so one that is too large is refused
 * outright, not left half built. fill() only stores values and relies on the rows having their
 * full length already.
 */
#include "sizing.hpp"

#include <cstdio>
#include <new>

#include "report.hpp"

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
    if (fits(g, 0, need)) {
      // If an allocation throws part-way, `b` keeps the rows sized so far.
      size_table(b, N, M);
      return true;
    }
    // Each row takes its floats and its row object.
    const std::uint64_t rows = g.ceiling / table_bytes(1, M);
    // The limit's name is a string_view, which need not end in a null, so its length is passed as
    // the precision.
    std::snprintf(why, sizeof why,
                  "it needs %s and the %.*s leaves %s, enough for %llu of its %d rows",
                  format_size(need, rounding::up).text, static_cast<int>(g.limit.size()),
                  g.limit.data(), format_size(g.ceiling, rounding::down).text,
                  static_cast<unsigned long long>(rows), N);
    report(what, why);
  } catch (const std::bad_alloc&) {
    std::snprintf(why, sizeof why, "out of memory (it needs %s)",
                  format_size(need, rounding::up).text);
    report(what, why);
  } catch (...) {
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
