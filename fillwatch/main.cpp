#include <cerrno>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

#include "budget.hpp"
#include "fn.hpp"
#include "report.hpp"
#include "sizing.hpp"
#include "table.hpp"

int main() try {
  table b;
  const int N = 100000;
  const int M = 6137;

  const std::uint64_t need = table_bytes(N, M);
  try {
    budget g;
    if (!fits(g, 0, need)) {
      report("cannot size the table", "it needs " + mib(need) + " and the " + std::string(g.limit) +
                                          " leaves " + mib(g.ceiling));
      return 1;
    }
    size_table(b, N, M);
  } catch (const std::bad_alloc&) {
    report("cannot size the table", "out of memory (it needs " + mib(need) + ")");
    return 1;
  }

  std::cout << "b init done." << std::endl;
  if (!std::cout) exit_on_write_error(errno);

  std::mutex m;
  std::thread t1(fn, std::cref(b), std::ref(m));
  fill(b, m, N, M);
  t1.join();
  return 0;
} catch (const std::system_error& e) {
  report("cannot start the observer thread", e.code().message());
  return 1;
}
