#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "experiment.hpp"
#include "judge.hpp"
#include "run.hpp"
#include "skip_reasons.hpp"

// g++ 12 names the sanitizers by macros, clang by __has_feature.
#if defined(__has_feature)
#define DEMOS_HAS_FEATURE(x) __has_feature(x)
#else
#define DEMOS_HAS_FEATURE(x) 0
#endif

constexpr bool thread_sanitized_build() {
#if defined(__SANITIZE_THREAD__) || DEMOS_HAS_FEATURE(thread_sanitizer)
  return true;
#else
  return false;
#endif
}

// True in builds with AddressSanitizer or ThreadSanitizer, which need more
// address space than a small RLIMIT_AS allows and must come first in the
// list of preloaded libraries.
constexpr bool sanitized_build() {
#if defined(__SANITIZE_ADDRESS__) || DEMOS_HAS_FEATURE(address_sanitizer)
  return true;
#else
  return thread_sanitized_build();
#endif
}

// Cross-compiled, with an emulator that runs the tests and the programs:
// DEMOS_EMULATOR, its command line with its words split by |.
constexpr bool emulated_build() { return sizeof(DEMOS_EMULATOR) > 1; }

// Why a small RLIMIT_AS cannot bound a program in this build, or null: the
// sanitizers need more address space, and under an emulator the limit is
// the emulator's, which maps the program's memory among its own.
inline const char* no_address_space_limit() {
  return sanitized_build()  ? skip_address_space_sanitized
         : emulated_build() ? skip_address_space_emulated
                            : nullptr;
}

// A run of a program under test (runner/run.hpp), by default within a
// deadline that only bounds a run gone wrong.
struct child_options : run_options {
  explicit child_options(std::vector<std::string> args) : run_options(std::move(args)) {
    deadline = std::chrono::seconds(sanitized_build() ? 180 : 60);
  }
};
using child_result = run_result;

// Runs it as this build's judge runs its programs (its options, as
// experiments/judges/ gives them), through the emulator where there is one.
child_result run_child(const child_options& options);

// The judge named `name`, as experiments/judges/ describes it; this build's
// own is DEMOS_JUDGE's.
const judge& judge_named(const char* name);

// Options for a run that sizes fillwatch's 2.3 GiB table: the sanitizers
// make it larger and the sizing and the fill tens of seconds; under a judge
// that bounds its memory, bounded to the table's need, with the judge's
// preload. The test adds to its env rather than replacing it.
child_options big_table_child(std::string program);

// The memory a run of fillwatch that sizes its table needs, in this build:
// the table with what fillwatch keeps beside it, or what its judge's file
// gives.
std::uint64_t big_table_need();

// The judges whose runtime a program links with (a `links` field), by the
// names of their files: the sanitizers, whose reports the tests look for.
const std::vector<std::string>& linked_judges();

// What the sanitizers write when they find a fault, or when their runtime fails.
bool has_sanitizer_report(const std::string& err);

// The line of `err` where a sanitizer's runtime says that it failed itself
// (it could not start on this memory layout, map its shadow, or a check of
// its own failed), or empty: such a run judged nothing.
std::string sanitizer_runtime_failure(const std::string& err);

// The output up to and including its last line end: a killed child may
// leave a line unfinished.
std::string whole_lines(const std::string& out);
