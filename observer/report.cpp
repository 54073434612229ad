#include "report.hpp"

#include <errno.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

void report(std::string_view what, std::string_view why) {
  std::string line = program_invocation_short_name;
  line.append(": ").append(what).append(": ").append(why).append("\n");
  std::fputs(line.c_str(), stderr);
}

void exit_on_write_error(int err) {
  // Both threads may find the broken output at once; one line is enough.
  static std::mutex once;
  once.lock();
  report("write error", std::strerror(err != 0 ? err : EIO));
  std::_Exit(1);
}
