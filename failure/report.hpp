#pragma once

#include <string_view>

// Writes "program: what: why" as one line on standard error, in one write
// and without allocating, so that it can tell of running out of memory.
void report(std::string_view what, std::string_view why) noexcept;

// Reports and ends the process with status 1 at once. Used once a thread
// that never returns is running: there is nothing to join, and only the
// first of several threads failing at once is told.
[[noreturn]] void fail(std::string_view what, std::string_view why) noexcept;

// fail() for standard output that can no longer be written.
[[noreturn]] void exit_on_write_error(int err) noexcept;

// report() with the cause of the exception being handled, for a catch
// block: "out of memory", the exception's what(), or "unknown exception".
void report_exception(std::string_view what) noexcept;

// fail() with the cause of the exception being handled, as "cannot go on".
[[noreturn]] void exit_on_exception() noexcept;

// Runs `work`, ending the process as fail() does if it throws. Once the
// observer runs, an exception that left main would destroy its joinable
// thread and abort without a word.
template <typename Work>
void or_exit(Work work) noexcept {
  try {
    work();
  } catch (...) {
    exit_on_exception();
  }
}
