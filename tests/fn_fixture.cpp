// Runs the observer on a small fixed table, named by argv[1], so that a test
// can read what it writes. "values" and "replace" keep changing the table:
// the first only element values, the second only where the rows are stored.
// "reports" writes growth reports through std::cout without pause, so that
// pointers are inserted there all the time while the observer writes.
// Once the observer has spent 20 ms of processor time, some thousands of
// passes, the fixture writes "polled" on standard error: a test of a table
// that must give no line waits for that.
#include <pthread.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "fn.hpp"
#include "growth_report.hpp"

namespace {

std::chrono::nanoseconds cpu_time(std::thread& t) {
  clockid_t clock{};
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &clock) != 0 || clock_gettime(clock, &ts) != 0)
    return {};
  return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string name = argc > 1 ? argv[1] : "";
  table b;
  if (name == "empty-last") b = {{1, 2}, {}};
  if (name == "large") b = {{5}, {1234567, 8}};
  if (name == "zero") b = {{5}, {0, 8}};
  if (name == "values" || name == "replace" || name == "reports") b = {{1}, {7}};
  std::mutex m;
  std::thread t1(fn, std::cref(b), std::ref(m));
  while (name == "reports") write_growth_report(std::cout, b);
  bool polled = false;
  for (float v = 8;; ++v) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!polled && cpu_time(t1) >= std::chrono::milliseconds(20)) {
      polled = true;
      std::fputs("polled\n", stderr);
    }
    if (name == "values") {
      std::scoped_lock lock(m);
      b[1][0] = v;
    } else if (name == "replace") {
      std::scoped_lock lock(m);
      table moved(b.size());
      for (std::size_t i = 0; i < b.size(); ++i) moved[i] = std::move(b[i]);
      b.swap(moved);
    }
  }
  t1.join();
}
