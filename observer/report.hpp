#pragma once

#include <string_view>

// Writes "program: what: why" as one line on standard error.
void report(std::string_view what, std::string_view why);

// Reports that standard output cannot be written and ends the process with
// status 1 at once: the observer never returns, so there is nothing to join.
[[noreturn]] void exit_on_write_error(int err);
