#include "sizing.hpp"

#include <cstdio>
#include <new>

#include "report.hpp"

void fill_row(std::vector<float>& row, int M) {
  for (int j = 0; j < M; ++j) row[j] = static_cast<float>(j);
}

std::uint64_t table_bytes(int N, int M) {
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
      if (!fits(g, now, now + row) || g.ceiling < need) {
        table().swap(b);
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
  if (N <= 0) return;
  for (int i = 0; i < N - 1; ++i) fill_row(b[i], M);
  std::scoped_lock lock(m);
  fill_row(b[N - 1], M);
}
