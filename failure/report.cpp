#include "report.hpp"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>

namespace {

void append(char*& at, const char* end, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), static_cast<std::size_t>(end - at));
  std::memcpy(at, text.data(), n);
  at += n;
}

// The cause of the exception being handled.
std::string_view current_cause() noexcept {
  // what() stays valid: the caller's handler keeps the exception alive.
  try {
    throw;
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace

void report(std::string_view what, std::string_view why) noexcept {
  char line[1024];
  char* at = line;
  const char* end = line + sizeof line - 1;
  append(at, end, program_invocation_short_name);
  append(at, end, ": ");
  append(at, end, what);
  append(at, end, ": ");
  append(at, end, why);
  *at++ = '\n';
  // Straight to the descriptor: standard error is unbuffered anyway, and one
  // write keeps the line whole beside standard output in one pipe.
  for (const char* p = line; p < at;) {
    const ssize_t n = write(STDERR_FILENO, p, static_cast<std::size_t>(at - p));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    p += n;
  }
}

void fail(std::string_view what, std::string_view why) noexcept {
  // Several threads may fail at once; one line is enough, and the others
  // wait here until the process ends.
  static std::atomic_flag told;
  while (told.test_and_set()) pause();
  report(what, why);
  std::_Exit(1);
}

void exit_on_write_error(int err) noexcept {
  fail("write error", std::strerror(err != 0 ? err : EIO));
}

void report_exception(std::string_view what) noexcept { report(what, current_cause()); }

void exit_on_exception() noexcept { fail("cannot go on", current_cause()); }
