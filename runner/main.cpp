// The engine of experiments/try, and the one reader of its files:
//   runner describe [--as sh | --as cmake] --judges DIR FILE...
//       reads and checks each experiment (NAME.patch) with its judge, or
//       each judge's file, and says what its fields give: in words, as
//       shell assignments for try, or as CMake's set() for the build
//   runner list --judges DIR FILE...   the experiments as a table
//   runner run --experiment FILE --judges DIR --program PATH --work DIR
//       --src DIR --bound SECONDS --left SECONDS [--sound] [--preload PATH]
//       [--cxx COMPILER]
//       runs one half to its event: writes the report and the output into
//       DIR, the lines that teach and the verdict on standard output, and
//       ends with the verdict's status (0, 1, 3, 4)
//   runner room [ROOT...]   the room (room.hpp): "MiB<TAB>what binds"
//   runner shown PATH       PATH as the caller can type it
// A file found wrong is told as "FILE:LINE: FIELD: why", status 2. Its
// messages start with the name it was started under: try starts it as "try".
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <string>

#include "experiment.hpp"
#include "half.hpp"
#include "judge.hpp"
#include "room.hpp"
#include "run.hpp"
#include "verdict.hpp"

namespace {

std::string me = "runner";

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

std::string sh_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string cmake_quoted(const std::string& text) { return "[==[" + text + "]==]"; }

std::string joined(const std::vector<std::string>& words, const std::function<std::string(const std::string&)>& q) {
  std::string out;
  for (const std::string& w : words) out += (out.empty() ? "" : " ") + q(w);
  return out;
}

bool is_experiment(const std::string& path) { return path.ends_with(".patch"); }

// What a step waits for, in words.
std::string step_words(const step& s) {
  const std::string times = s.count == 1 ? "" : " " + std::to_string(s.count) + " times";
  switch (s.what) {
    case step::kind::output: return "standard output holds \"" + s.text + "\"" + times;
    case step::kind::error: return "standard error holds \"" + s.text + "\"" + times;
    case step::kind::join: return "the main thread waits in a join";
    case step::kind::lines: return std::to_string(s.count) + " more whole lines of output";
    case step::kind::end: return s.status ? "it ends with status " + std::to_string(*s.status) : "it ends by itself";
  }
  return "";
}

void describe_in_words(const std::string& path, const lesson& l) {
  const experiment& e = l.e;
  std::cout << shown(path) << ": read and checked, with its judge " << shown(l.judge_file) << "\n"
            << "  lesson: " << e.lesson << "\n"
            << "  judge: " << l.j.name << ", which must find the fault\n"
            << "  program: " << e.program << ", built for " << l.j.name << "\n"
            << "  takes out: " << e.takes_out << "\n"
            << "  tells: " << e.tells << "\n"
            << "  need: " << e.need_mib << " MiB, free before the build; the program is ended past it\n"
            << "  event: " << e.event << "\n";
  for (const step& s : e.until) std::cout << "  until: " << step_words(s) << "\n";
  for (const std::string& w : e.says) std::cout << "  says: a line of the report holds \"" << w << "\"\n";
  if (e.one_processor) std::cout << "  condition: on one processor\n";
  if (e.idle_new_after) std::cout << "  condition: new threads at the idle priority while main runs\n";
  if (e.name_length) std::cout << "  condition: started under a name of " << e.name_length << " characters\n";
  if (!e.output_to.empty()) std::cout << "  condition: standard output to " << e.output_to << "\n";
  for (const std::string& v : e.env) std::cout << "  env: " << v << ", beside the judge's\n";
}

void describe_for_sh(const lesson& l) {
  const auto q = sh_quoted;
  std::vector<std::string> tools;
  for (const auto& [tool, package] : l.j.tools) tools.insert(tools.end(), {tool, package});
  std::cout << "name=" << q(l.e.name) << "\njudge_file=" << q(l.judge_file) << "\nwho=" << q(l.j.name)
            << "\nprogram=" << q(l.e.program) << "\nneed=" << l.e.need_mib << "\ntakes_out=" << q(l.e.takes_out)
            << "\nlinks=" << q(l.j.links) << "\nruntime=" << q(l.j.runtime) << "\npreload=" << q(l.j.preload)
            << "\ntools=(" << joined(tools, q) << ")\n";
}

void describe_for_cmake(const lesson& l) {
  const std::string v = "experiment_" + l.e.name + "_";
  std::cout << "list(APPEND experiments " << cmake_quoted(l.e.name) << ")\nset(" << v << "judge "
            << cmake_quoted(l.e.judge) << ")\nset(" << v << "program " << cmake_quoted(l.e.program) << ")\nset("
            << v << "need_mib " << l.e.need_mib << ")\n";
}

void describe_judge(const judge& j, const std::string& as) {
  if (as == "cmake") {
    std::cout << "set(judge_build " << joined(j.build, cmake_quoted) << ")\nset(judge_run "
              << joined(j.run, cmake_quoted) << ")\nset(judge_preload " << cmake_quoted(j.preload)
              << ")\nset(judge_table_mib " << j.table_mib << ")\nset(judge_controls";
    for (const judge::control& c : j.controls) std::cout << " " << cmake_quoted(c.program);
    std::cout << ")\nset(judge_tools";
    for (const auto& [tool, package] : j.tools) std::cout << " " << cmake_quoted(tool) << " " << cmake_quoted(package);
    std::cout << ")\n";
  } else {
    std::cout << j.name << ": read and checked\n  build: " << joined(j.build, sh_quoted)
              << "\n  run: " << joined(j.run, sh_quoted) << "\n";
  }
}

struct options {
  std::map<std::string, std::string> arg;
  std::vector<std::string> files;
  bool sound = false;
};

// --key value pairs, --sound, then the files.
bool parse(int argc, char** argv, options& o) {
  for (int i = 2; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--sound") o.sound = true;
    else if (a.starts_with("--") && i + 1 < argc) o.arg[a.substr(2)] = argv[++i];
    else if (a.starts_with("--")) return false;
    else o.files.push_back(a);
  }
  return true;
}

int describe(const options& o, bool as_table) {
  const std::string as = o.arg.count("as") ? o.arg.at("as") : "";
  if (!o.arg.count("judges") || o.files.empty() || (as != "" && as != "sh" && as != "cmake")) {
    std::cerr << me << ": usage: see the top of runner/main.cpp\n";
    return 2;
  }
  int status = 0;
  if (as_table)
    std::printf("%-16s %-22s %-9s %-8s %s\n", "experiment", "judge", "program", "MiB", "what it takes out");
  for (const std::string& path : o.files) {
    std::string error;
    if (!is_experiment(path)) {
      const judge j = read_judge(path, error);
      if (error.empty()) describe_judge(j, as);
    } else if (const lesson l = read_lesson(path, o.arg.at("judges"), error); !error.empty()) {
    } else if (as_table) {
      std::printf("%-16s %-22s %-9s %-8llu %s\n", l.e.name.c_str(), l.j.name.c_str(), l.e.program.c_str(),
                  static_cast<unsigned long long>(l.e.need_mib), l.e.takes_out.c_str());
    } else if (as == "sh") {
      describe_for_sh(l);
    } else if (as == "cmake") {
      describe_for_cmake(l);
    } else {
      describe_in_words(path, l);
    }
    if (!error.empty()) {
      std::cout.flush();
      std::cerr << me << ": " << shown(error) << "\n";
      status = 2;
    }
  }
  return std::cout.flush() ? status : 1;
}

int run_half(const options& o) {
  for (const char* key : {"judges", "experiment", "program", "work", "src", "bound", "left"})
    if (!o.arg.count(key)) {
      std::cerr << me << ": runner run: no --" << key << "\n";
      return 2;
    }
  const auto arg = [&](const char* key) { return o.arg.count(key) ? o.arg.at(key) : std::string(); };
  std::string error;
  const lesson l = read_lesson(arg("experiment"), arg("judges"), error);
  if (!error.empty()) {
    std::cerr << me << ": " << shown(error) << "\n";
    return 2;
  }
  const judge& j = l.j;
  const experiment& e = l.e;
  const long bound = std::strtol(arg("bound").c_str(), nullptr, 10);
  const std::string work = arg("work"), report = work + "/report.txt";
  const std::string output = e.output_to.empty() ? work + "/output.txt" : e.output_to;

  // The judge's own options, whatever the caller's environment holds.
  clear_callers_options(j);
  // LLVM's runtimes name frames only through their symbolizer, which they
  // look for on PATH; the compiler may have its own where PATH has none.
  half_paths paths{arg("program"), arg("preload"), "", std::strtol(arg("left").c_str(), nullptr, 10)};
  if (!j.symbolizer.empty() && !arg("cxx").empty()) paths.symbolizer = compilers_own(arg("cxx"), j.symbolizer);
  const run_options run = options_for(l, paths);
  const std::string bound_variable = memory_bound(j, e.need_mib);

  std::cout << me << ": running " << e.program
            << (o.sound ? " to its event: " : " until " + j.name + " speaks, or to its event: ") << e.event
            << (e.one_processor ? "; on one processor" : "")
            << (e.idle_new_after ? "; its new threads at the idle priority" : "") << "\n";
  if (!paths.symbolizer.empty()) std::cout << me << ": " << j.name << " names its frames with " << paths.symbolizer << "\n";
  if (!bound_variable.empty())
    std::cout << me << ": " << j.name << "'s own memory bounded (" << bound_variable.substr(bound_variable.find('=') + 1)
              << " MiB), so that the run stays within its " << e.need_mib << " MiB\n";
  std::cout.flush();
  run_result r;
  try {
    r = run_to_event(run);
  } catch (const std::exception& x) {
    std::cout << "verdict: none: " << e.program << " could not be run: " << x.what() << "\n";
    return no_verdict;
  }
  const bool kept = write_file(report, r.err) && (!e.output_to.empty() || write_file(output, r.out));

  const verdict v = judge_run(j, e, o.sound, r, bound, arg("src"));
  std::cout << "\n";
  for (const std::string& line : v.shown) std::cout << shorten(line, arg("src")) << "\n";
  std::cout << "\n";
  for (const std::string& line : v.explained) std::cout << shorten(line, arg("src")) << "\n";
  if (!v.explained.empty()) std::cout << "\n";
  if (kept)
    std::cout << me << ": the whole report: " << shown(report) << "; " << e.program << "'s output: " << shown(output)
              << "\n";
  const long seconds = static_cast<long>(r.elapsed.count() / 1000);
  std::cout << me << ": " << e.program << " ran " << seconds << " s and took at most " << (r.peak_rss >> 20)
            << " MiB resident, of the " << e.need_mib << " MiB it may take\n";
  std::cout << v.line << std::endl;
  return std::cout ? v.status : no_verdict;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) {
    me = argv[0];
    me.erase(0, me.rfind('/') + 1);
  }
  const std::string command = argc >= 2 ? argv[1] : "";
  if (command == "room") {
    const auto print = [](const room& r) { std::cout << (r.bytes >> 20) << "\t" << r.binding << "\n"; };
    if (argc == 2) print(room_now());
    for (int i = 2; i < argc; ++i) print(room_at(argv[i]));
    return std::cout.flush() ? 0 : 1;
  }
  if (command == "shown" && argc == 3) {
    std::cout << shown(argv[2]) << "\n";
    return 0;
  }
  options o;
  if ((command == "describe" || command == "list" || command == "run") && parse(argc, argv, o)) {
    if (command == "run") return run_half(o);
    return describe(o, command == "list");
  }
  std::cerr << me << ": usage: see the top of runner/main.cpp\n";
  return 2;
}
