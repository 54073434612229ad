#include <cerrno>
#include <cstdio>
#include <iostream>
#include <mutex>
#include <new>
#include <system_error>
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

  const std::uint64_t need = table_bytes(N, M);
  char why[160];
  try {
    budget g;
    if (!fits(g, 0, need)) {
      std::snprintf(why, sizeof why, "it needs %llu MiB and the %.*s leaves %llu MiB",
                    static_cast<unsigned long long>(mib(need)), static_cast<int>(g.limit.size()),
                    g.limit.data(), static_cast<unsigned long long>(mib(g.ceiling)));
      report("cannot size the table", why);
      return 1;
    }
    size_table(b, N, M);
  } catch (const std::bad_alloc&) {
    std::snprintf(why, sizeof why, "out of memory (it needs %llu MiB)",
                  static_cast<unsigned long long>(mib(need)));
    report("cannot size the table", why);
    return 1;
  }

  std::cout << "b init done." << std::endl;
  if (!std::cout) exit_on_write_error(errno);

  std::mutex m;
  prepare_shared_stdout();
  try {
    std::thread t1(fn, std::cref(b), std::ref(m));
    or_exit([&] {
      fill(b, m, N, M);
      t1.join();
    });
  } catch (const std::system_error& e) {
    report("cannot start the observer thread", e.code().message());
    return 1;
  }
  return 0;
}
