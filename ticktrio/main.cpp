#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <thread>

#include "report.hpp"
#include "shared_stdout.hpp"

namespace {

// The first error a worker met writing standard output; 0 while it works.
std::atomic<int> output_error{0};

void count(const char* text, int n) {
  // A stream of our own over standard output's buffer, so that no two
  // workers share a stream's format state; C stdio keeps each insertion's
  // bytes together.
  std::ostream out(std::cout.rdbuf());
  for (int i = 0; i < n; ++i) {
    out << text << i << std::endl;
    if (!out) {
      int none = 0;
      output_error.compare_exchange_strong(none, errno != 0 ? errno : EIO);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

}  // namespace

void f1(int n) { count("Thread 1: ", n); }

void f2(int n) { count("Thread 2: ", n); }

// The handles join on destruction: if a later worker cannot be started, the
// ones already running finish their counts before main reports the failure.
int main() try {
  prepare_shared_stdout();
  int n = 100;
  std::jthread t1;
  std::jthread t2(f1, n);
  std::jthread t3(f2, n);
  std::jthread t4(std::move(t3));
  std::jthread t5(f2, n);
  t2.join();
  t4.join();
  t5.join();
  if (output_error == 0) {
    std::cout << "Finish!" << std::endl;
    if (!std::cout) output_error = errno != 0 ? errno : EIO;
  }
  if (output_error != 0) {
    report("write error", std::strerror(output_error));
    return 1;
  }
  return 0;
} catch (...) {
  report_exception("cannot start a worker thread");
  return 1;
}
