/*
 * Runs a built program once under its judge and turns the result into printed lines and a status.
 * run_half gathers the paths and the time left, has options_for make the run's options from them,
 * and passes these to run_to_event. What comes back is saved to files and judged by judge_run from
 * memory. The judge's option variables are cleared from this process's environment before any
 * child is started.
 */
#include "half_run.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>

#include "half.hpp"
#include "judge.hpp"
#include "run.hpp"
#include "shown.hpp"
#include "verdict.hpp"

namespace {

// The compiler's own TOOL, where it has one ("/usr/lib/llvm-19/bin/llvm-symbolizer"),
// else empty: `clang++ -print-prog-name=TOOL` gives TOOL itself when it has none.
std::string compilers_own(const std::string& cxx, const std::string& tool) {
  run_options o({cxx, "-print-prog-name=" + tool});
  o.deadline = std::chrono::seconds(30);
  std::string path;
  try {
    const run_result r = run_to_event(o);
    if (r.exited && r.status == 0) path = r.out.substr(0, r.out.find('\n'));
  } catch (const std::exception&) {
  }
  // A compiler without the tool echoes the bare name, which has no leading slash and so gives
  // empty, as does a path left empty by a run that failed or threw.
  return path.starts_with('/') && access(path.c_str(), X_OK) == 0 ? path : "";
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  // Buffered text may meet a full disk only when flushed, so the stream is tested after that; a
  // file that did not open gives false too.
  return static_cast<bool>(out.flush());
}

long seconds_left(std::chrono::steady_clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
  // The cast drops fractions, so 2.9 s left gives 2; a deadline already past would give zero or
  // less, and is raised to 1.
  return std::max(left.count(), 1L);
}

}  // namespace

try_status run_half(const lesson& l, const half_request& h) {
  const judge& j = l.j;
  const experiment& e = l.e;
  const std::string& me = ::me();
  const std::string work = h.work, report = work + "/report.txt";
  const std::string output = e.output_to.empty() ? work + "/output.txt" : e.output_to;

  // The judge's own options, whatever the caller's environment holds.
  clear_callers_options(j);
  // LLVM's runtimes name frames only through their symbolizer, which they
  // look for on PATH; the compiler may have its own where PATH has none.
  half_paths paths{h.program, h.preload, "", seconds_left(h.deadline)};
  if (!j.symbolizer.empty() && !h.cxx.empty())
    paths.symbolizer = compilers_own(h.cxx, j.symbolizer);
  const run_options run = options_for(l, paths);
  const std::string bound_variable = memory_bound(j, e.need_mib);

  std::cout << me << ": running " << e.program
            << (h.sound ? " to its event: " : " until " + j.name + " speaks, or to its event: ")
            << e.event << (e.one_processor ? "; on one processor" : "")
            << (e.idle_new_after ? "; its new threads at the idle priority" : "") << "\n";
  if (!paths.symbolizer.empty())
    std::cout << me << ": " << j.name << " names its frames with " << paths.symbolizer << "\n";
  if (!bound_variable.empty())
    std::cout << me << ": " << j.name << "'s own memory bounded ("
              << bound_variable.substr(bound_variable.find('=') + 1)
              << " MiB), so that the run stays within its " << e.need_mib << " MiB\n";
  std::cout.flush();
  run_result r;
  try {
    r = run_to_event(run);
  } catch (const std::exception& x) {
    std::cout << "verdict: none: " << e.program << " could not be run: " << x.what() << "\n";
    return no_verdict;
  }
  // With output_to set, the program's output has its own file and only the report is written here.
  // A failed write leaves the verdict as it is and only drops the line that names the files.
  const bool kept =
      write_file(report, r.err) && (!e.output_to.empty() || write_file(output, r.out));

  const verdict v = judge_run(j, e, h.sound, r, h.bound, h.src);
  std::cout << "\n";
  for (const std::string& line : v.shown) std::cout << shorten(line, h.src) << "\n";
  std::cout << "\n";
  for (const std::string& line : v.explained) std::cout << shorten(line, h.src) << "\n";
  if (!v.explained.empty()) std::cout << "\n";
  if (kept)
    std::cout << me << ": the whole report: " << shown(report) << "; " << e.program
              << "'s output: " << shown(output) << "\n";
  const long seconds = static_cast<long>(r.elapsed.count() / 1000);
  std::cout << me << ": " << e.program << " ran " << seconds << " s and took at most "
            << (r.peak_rss >> 20) << " MiB resident, of the " << e.need_mib << " MiB it may take\n";
  std::cout << v.line << std::endl;
  // std::endl has flushed by now, so a failed write of any line above shows here, and a verdict
  // that may not have been delivered is not reported as one.
  return std::cout ? v.status : no_verdict;
}
