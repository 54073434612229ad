#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "append.hpp"
#include "budget.hpp"
#include "fn.hpp"
#include "growth_report.hpp"
#include "report.hpp"
#include "shared_stdout.hpp"
#include "table.hpp"

namespace {

// Tells why the appends stopped; built without allocating, since memory may
// have run out. `g` is null when an allocation failed.
void report_stop(const table& b, int M, const budget* g) {
  const std::size_t rows = b.size();
  char what[64];
  std::snprintf(what, sizeof what, "stopped appending at %zu %s", rows, rows == 1 ? "row" : "rows");
  if (g == nullptr) {
    report(what, "out of memory");
    return;
  }
  char why[192];
  std::snprintf(why, sizeof why,
                "the next row would take the table past the %s that the %.*s leaves it",
                format_ceiling(g->ceiling, table_bytes(b, static_cast<std::size_t>(M))).text,
                static_cast<int>(g->limit.size()), g->limit.data());
  report(what, why);
}

}  // namespace

int main() {
  table b;
  std::mutex m;
  prepare_shared_stdout();
  try {
    std::thread t1(fn, std::cref(b), std::ref(m));
    or_exit([&] {
      const int N = 4000000;
      const int M = 6137;
      // main's own stream, for the reason given in fn.
      std::ostream out(std::cout.rdbuf());
      budget g;
      try {
        for (int i = 0; i < N; ++i) {
          std::vector<float> fea(M, static_cast<float>(i));
          if (!append_copy(b, m, fea, g)) {
            report_stop(b, M, &g);
            break;
          }
          if (static_cast<int>(b.size()) == static_cast<int>(b.capacity())) {
            write_growth_report(out, b);
            if (!out) exit_on_write_error(errno);
          }
        }
      } catch (const std::bad_alloc&) {
        report_stop(b, M, nullptr);
      }
      // The observer goes on showing the table as it stands.
      t1.join();
    });
  } catch (...) {
    report_exception("cannot start the observer thread");
    return 1;
  }
  return 0;
}
