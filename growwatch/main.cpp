#include <cerrno>
#include <iostream>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "append.hpp"
#include "budget.hpp"
#include "fn.hpp"
#include "growth_report.hpp"
#include "report.hpp"
#include "table.hpp"

namespace {

std::string rows(std::size_t n) {
  return "stopped appending at " + std::to_string(n) + (n == 1 ? " row" : " rows");
}

}  // namespace

int main() try {
  table b;
  std::mutex m;
  std::thread t1(fn, std::cref(b), std::ref(m));
  const int N = 4000000;
  const int M = 6137;

  // main's own stream, for the reason given in fn.
  std::ostream out(std::cout.rdbuf());
  budget g;
  try {
    for (int i = 0; i < N; ++i) {
      std::vector<float> fea(M, static_cast<float>(i));
      if (!append_copy(b, m, fea, g)) {
        report(rows(b.size()), "the next row would take the table past the " + mib(g.ceiling) +
                                   " that the " + std::string(g.limit) + " leaves it");
        break;
      }
      if (static_cast<int>(b.size()) == static_cast<int>(b.capacity())) {
        write_growth_report(out, b);
        if (!out) exit_on_write_error(errno);
      }
    }
  } catch (const std::bad_alloc&) {
    report(rows(b.size()), "out of memory");
  }
  // The observer goes on showing the table as it stands.
  t1.join();
  return 0;
} catch (const std::system_error& e) {
  report("cannot start the observer thread", e.code().message());
  return 1;
}
