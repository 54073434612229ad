/*
 * Sizes the table, starts the observer thread on it, then fills it. Sizing comes first so that no
 * row is reallocated while both threads use the table.
 */
#include <cerrno>
#include <iostream>
#include <mutex>
#include <thread>

#include "budget.hpp"
#include "fn.hpp"
#include "report.hpp"
#include "shared_stdout.hpp"
#include "sizing.hpp"
#include "table.hpp"

int main() {
  table b;
  const int N = 100000;
  const int M = 6137;

  budget g;
  if (!size_within_budget(b, N, M, g)) return 1;

  std::cout << "b init done." << std::endl;
  if (!std::cout) exit_on_write_error(errno);

  std::mutex m;
  prepare_shared_stdout();
  try {
    std::thread t1(fn, std::cref(b), std::ref(m));
    // or_exit() lets no exception out, so the handler below sees only a failed thread start.
    or_exit([&] {
      fill(b, m, N, M);
      t1.join();
    });
  } catch (...) {
    report_exception("cannot start the observer thread");
    return 1;
  }
  return 0;
}
