#pragma once

// experiments/try's exit statuses, each once: its help, the order in which
// --all tells them, the verdict's statuses, CMake's skip code for the
// experiments' tests (`runner describe --as cmake`) and the tests'
// expectations all come from this table.
enum try_status {
  as_expected = 0,
  judge_wrong = 1,
  usage_wrong = 2,
  no_verdict = 3,
  tool_missing = 4,
  no_room = 5,
  not_built = 6,
};

struct status_entry {
  try_status code;
  const char* name;   // as CMake's variable try_status_NAME gives it
  const char* means;  // as --help gives it, its lines after the first indented by five
  int all_rank;       // --all ends with the status of least rank that a half ended with
};

inline constexpr status_entry status_table[] = {
    {as_expected, "as_expected",
     "as the lesson expects: the judge found the patched program's fault, or\n"
     "stayed silent on the sound program to its event",
     0},
    {judge_wrong, "judge_wrong",
     "the judge was wrong: it missed the fault (silent to the event, the\n"
     "program crashed first, or it spoke of another fault), or it spoke on the\n"
     "sound program",
     1},
    {usage_wrong, "usage_wrong",
     "usage, no such experiment, or an experiment or judge file that is wrong", 4},
    {no_verdict, "no_verdict",
     "no verdict: the run ended before its event (the program's own stop, in\n"
     "its words; try's memory cap or time bound; the program ended by itself;\n"
     "the judge's runtime failed)",
     2},
    {tool_missing, "tool_missing",
     "not run, or no verdict, for want of a tool: a tool or the judge's\n"
     "runtime is missing, or the judge spoke but its runtime could not name\n"
     "the functions in its report (llvm-symbolizer, for clang's runtimes)",
     5},
    {no_room, "no_room", "not run: less memory is free than the run needs", 6},
    {not_built, "not_built",
     "not run: the sources could not be copied, the patch no longer applies,\n"
     "or the program did not build",
     3},
};

// try's bound on one half, its copy, build and run, in seconds: a test
// that runs many gives each its share (DEMOS_TRY_BOUND).
inline constexpr long try_bound_seconds = 780;
// CTest's TIMEOUT for a test that runs one half: past try's bound, so that
// a slow half ends with try's verdict.
inline constexpr long try_test_timeout_seconds = try_bound_seconds + 120;
