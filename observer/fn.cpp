#include "fn.hpp"

#include <unistd.h>

#include <cerrno>
#include <iostream>

#include "report.hpp"

bool observe(std::ostream& out, const table& vec, std::mutex& m) {
  int len = 0;
  const void* begin = nullptr;
  float last = 0;
  {
    std::scoped_lock lock(m);
    len = static_cast<int>(vec.size());
    if (len <= 0 || vec[len - 1].empty()) return false;
    begin = &vec[0];
    last = vec[len - 1][0];
  }
  out << "thread 1, vec.size() = " << len << ", begin addr: " << begin << ", vec[-1][0] = " << last
      << std::endl;
  return true;
}

void fn(const table& vec, std::mutex& m) {
  // An exception leaving a thread's routine would abort the process.
  or_exit([&] {
    // A stream of our own over standard output's buffer: inserting a pointer
    // briefly changes the inserting stream's format flags, so a stream shared
    // with main could be left in hex. The buffer itself writes straight to C
    // stdio, which keeps each insertion's bytes together.
    std::ostream out(std::cout.rdbuf());
    for (;;) {
      if (observe(out, vec, m) && !out) exit_on_write_error(errno);
      sleep(0);
    }
  });
}
