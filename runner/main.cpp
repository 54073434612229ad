// The engine of experiments/try: runs one half of an experiment, its
// program built for its judge, to its event, and tells what the judge said.
//   runner --judge FILE --experiment FILE --program PATH --work DIR
//          --src DIR --bound SECONDS --left SECONDS [--sound] [--preload PATH]
//          [--cxx COMPILER]
// Writes the report and the output into DIR, the lines that teach and the
// verdict on standard output, and ends with the verdict's status (0, 1, 3),
// or 2 where a file it reads is wrong.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "experiment.hpp"
#include "judge.hpp"
#include "run.hpp"
#include "verdict.hpp"

namespace {

// A path as the caller can type it: relative to where it stands, if below.
std::string shown(const std::string& path) {
  const char* pwd = std::getenv("PWD");
  const std::string here = pwd ? std::string(pwd) + "/" : "";
  return !here.empty() && path.starts_with(here) ? path.substr(here.size()) : path;
}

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
  return path.starts_with('/') && access(path.c_str(), X_OK) == 0 ? path : "";
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
  std::map<std::string, std::string> arg;
  bool sound = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sound") {
      sound = true;
    } else if (a.starts_with("--") && i + 1 < argc) {
      arg[a.substr(2)] = argv[++i];
    } else {
      std::cerr << "runner: usage: see the top of runner/main.cpp\n";
      return 2;
    }
  }
  for (const char* key : {"judge", "experiment", "program", "work", "src", "bound", "left"})
    if (!arg.count(key)) {
      std::cerr << "runner: no --" << key << "\n";
      return 2;
    }
  std::string error;
  const judge j = read_judge(arg["judge"], error);
  const experiment e = read_experiment(arg["experiment"], error);
  if (!error.empty()) {
    std::cerr << "try: " << error << "\n";
    return 2;
  }
  const long bound = std::strtol(arg["bound"].c_str(), nullptr, 10);
  const long left = std::strtol(arg["left"].c_str(), nullptr, 10);
  const std::string work = arg["work"], report = work + "/report.txt";
  const std::string output = e.output_to.empty() ? work + "/output.txt" : e.output_to;

  // The judge's own options, whatever the caller's environment holds.
  for (const char* name : {"TSAN_OPTIONS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS", "VALGRIND_OPTS"})
    unsetenv(name);
  std::vector<std::string> words = j.run;
  words.push_back(arg["program"]);
  run_options o(words);
  o.env = j.env;
  o.env.insert(o.env.end(), e.env.begin(), e.env.end());
  const std::string bound_variable = memory_bound(j, e.need_mib);
  if (!bound_variable.empty()) o.env.push_back(bound_variable);
  if (arg.count("preload")) o.env.push_back("LD_PRELOAD=" + arg["preload"]);
  // LLVM's runtimes name frames only through their symbolizer, which they
  // look for on PATH; the compiler may have its own where PATH has none.
  std::string symbolizer;
  if (!j.symbolizer.empty() && arg.count("cxx")) symbolizer = compilers_own(arg["cxx"], j.symbolizer);
  if (!symbolizer.empty())
    for (const std::string& variable : j.env)
      if (const std::string name = variable.substr(0, variable.find('=')); name.ends_with("SAN_OPTIONS"))
        o.env.push_back(name + "=" + j.symbolizer_option + "=" + symbolizer);
  o.deadline = std::chrono::seconds(left > 0 ? left : 1);
  o.max_rss = std::size_t{e.need_mib} << 20;
  o.stop_signal = j.stop_signal;
  // The program's own word that it stopped ends the run, unless the event
  // waits for its end, of which that word may be a part.
  o.ends_on = e.program + ": ";
  for (const step& s : e.until)
    if (s.what == step::kind::end) o.event_can_follow = [](const std::string&, const std::string&) { return true; };
  o.event = e.until;
  o.one_processor = e.one_processor;
  o.idle_new_after = e.idle_new_after;
  if (e.name_length) o.argv0 = std::string(e.name_length, '0');
  o.stdout_path = e.output_to;
  if (j.halts) o.let_it_end = [&j](const std::string&, const std::string& err) { return spoke(j, err).has_value(); };

  std::cout << "try: running " << e.program
            << (sound ? " to its event: " : " until " + j.name + " speaks, or to its event: ") << e.event
            << (e.one_processor ? "; on one processor" : "")
            << (e.idle_new_after ? "; its new threads at the idle priority" : "") << "\n";
  if (!symbolizer.empty()) std::cout << "try: " << j.name << " names its frames with " << symbolizer << "\n";
  if (!bound_variable.empty())
    std::cout << "try: " << j.name << "'s own memory bounded (" << bound_variable.substr(bound_variable.find('=') + 1)
              << " MiB), so that the run stays within its " << e.need_mib << " MiB\n";
  std::cout.flush();
  run_result r;
  try {
    r = run_to_event(o);
  } catch (const std::exception& x) {
    std::cout << "verdict: none: " << e.program << " could not be run: " << x.what() << "\n";
    return no_verdict;
  }
  const bool kept = write_file(report, r.err) && (!e.output_to.empty() || write_file(output, r.out));

  const verdict v = judge_run(j, e, sound, r, bound);
  std::cout << "\n";
  for (const std::string& line : v.shown) std::cout << shorten(line, arg["src"]) << "\n";
  std::cout << "\n";
  if (kept)
    std::cout << "try: the whole report: " << shown(report) << "; " << e.program << "'s output: " << shown(output)
              << "\n";
  const long seconds = static_cast<long>(r.elapsed.count() / 1000);
  std::cout << "try: " << e.program << " ran " << seconds << " s and took at most " << (r.peak_rss >> 20)
            << " MiB resident, of the " << e.need_mib << " MiB it may take\n";
  std::cout << v.line << std::endl;
  return std::cout ? v.status : no_verdict;
}
