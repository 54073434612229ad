#include "prepare.hpp"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <vector>

#include "room.hpp"
#include "run.hpp"
#include "shown.hpp"
#include "tree.hpp"

namespace {

namespace fs = std::filesystem;

std::string say() { return me() + ": "; }

try_status missing(const std::string& what, const std::string& package) {
  std::cerr << say() << "not run: needs " << what << " (Debian package " << package << ")\n";
  return tool_missing;
}

std::chrono::milliseconds left(std::chrono::steady_clock::time_point deadline) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return std::max(ms, std::chrono::milliseconds(1000));
}

// A command run to its end in a process group of its own, ended at the
// deadline; its output kept, not shown.
run_result run_command(std::vector<std::string> argv,
                       std::chrono::steady_clock::time_point deadline,
                       std::vector<std::string> env = {}) {
  run_options o(std::move(argv));
  o.deadline = left(deadline);
  o.max_rss = ~std::size_t{0};
  o.env = std::move(env);
  return run_to_event(o);
}

// For the steps that only a fault makes slow, the copy, the patch, the
// checks, the preload: a bound of their own, whatever is left of the half's.
std::chrono::steady_clock::time_point guard() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(try_bound_seconds);
}

bool ran_well(const run_result& r) { return r.exited && r.status == 0 && !r.hit_deadline; }

// A function of one of the shell scripts that the other scripts source too,
// runner/dir_checks.sh or runner/copy_sources.sh, so that each is written
// once; what it says on standard error is passed on.
run_result shell_function(const std::string& sources, const std::string& script,
                          std::vector<std::string> words,
                          std::chrono::steady_clock::time_point deadline) {
  std::vector<std::string> argv{"bash", "-c", "source \"$1\" && shift && \"$@\"", me(),
                                sources + "/runner/" + script};
  argv.insert(argv.end(), words.begin(), words.end());
  run_result r = run_command(argv, deadline);
  std::cerr << r.err;
  return r;
}

bool write_file(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out.flush());
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> words_of(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string without_final_newlines(std::string text) {
  while (text.ends_with('\n')) text.pop_back();
  return text;
}

// The last `n` lines of `text`.
std::string last_lines(const std::string& text, std::size_t n) {
  std::size_t at = text.size();
  if (text.ends_with('\n')) --at;
  for (std::size_t found = 0; at > 0; --at)
    if (text[at - 1] == '\n' && ++found == n) break;
  return text.substr(at);
}

// The name of the file that marks a work directory, as dir_checks.sh,
// which the copy's own check reads, gives it.
std::string work_mark(const std::string& sources) {
  std::istringstream lines(read_file(sources + "/runner/dir_checks.sh"));
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("work_mark=")) return line.substr(10);
  return "";
}

// Whether a program linked with the judge's runtime builds: else that
// runtime is missing for this compiler.
try_status runtime_there(const lesson& l, const half_setup& s, const std::string& work) {
  if (l.j.links.empty()) return as_expected;
  const std::string source = work + "/runtime_check.cpp";
  std::vector<std::string> argv{s.cxx};
  for (const std::string& w : words_of(l.j.links)) argv.push_back(w);
  argv.insert(argv.end(), {source, "-o", work + "/runtime_check"});
  if (write_file(source, "int main() {}\n") && ran_well(run_command(argv, guard())))
    return as_expected;
  const run_result version = run_command({s.cxx, "--version"}, guard());
  const std::string runtime =
      version.out.find("clang") != std::string::npos ? "libclang-rt-dev" : l.j.runtime;
  return missing("the runtime of " + l.j.name + " for " + s.cxx, runtime);
}

// The copy of the sources in WORK/src, patched unless sound.
try_status copy(const lesson& l, const half_setup& s, const std::string& work) {
  const std::string src = work + "/src";
  if (s.sound) {
    std::cout << say() << "the sound " << l.e.program << ", as " << l.e.name
              << " runs it without its patch; the judge is " << l.j.name
              << ", and it must stay silent\n"
              << say() << "copying the sources to " << shown(src) << ", leaving them as they are\n";
  } else {
    std::cout << say() << l.e.name << " takes out " << l.e.takes_out << "; the judge is "
              << l.j.name << "\n"
              << say() << "copying the sources to " << shown(src) << " and applying "
              << shown(s.file) << " there\n";
  }
  std::cout.flush();
  std::error_code failed;
  if (!fs::create_directory(src, failed) ||
      !ran_well(
          shell_function(s.sources, "copy_sources.sh", {"copy_sources", s.sources, src}, guard())))
    return not_built;
  if (s.sound) return as_expected;
  // The copy lies inside a checkout's build tree: git must not take it for
  // a part of that checkout.
  const run_result applied = run_command({"git", "-C", src, "apply", s.file}, guard(),
                                         {"GIT_CEILING_DIRECTORIES=" + work});
  if (ran_well(applied)) return as_expected;
  write_file(work + "/apply.log", applied.out + applied.err);
  std::cerr << say() << "not run: " << shown(s.file) << " no longer applies to these sources: "
            << without_final_newlines(applied.out + applied.err) << "\n";
  return not_built;
}

try_status build_preload(const lesson& l, const half_setup& s, const std::string& work,
                         half_built& built);

// The program built for the judge, and the library the judge preloads
// into its programs. The build is made in the tree kept beside the work
// directory for this judge and these settings, where one can be (else in
// the work directory), so that only what differs is compiled, the
// libraries its programs share among them;
// ccache, where it is installed, gives back what an earlier build of the
// same sources with the same flags compiled.
try_status build(const lesson& l, const half_setup& s, const std::string& work, half_built& built) {
  const std::string& program = l.e.program;
  const char* warnings_set = std::getenv("DEMOS_WARNINGS_AS_ERRORS");
  const std::string warnings = warnings_set && *warnings_set ? warnings_set : "OFF";
  const std::string judge_file = fs::path(l.judge_file).filename().string();
  const bool ccache = on_path("ccache");
  char key[32];
  std::snprintf(key, sizeof key, "%016zx",
                std::hash<std::string>{}(s.cxx + "\n" + s.cmake + "\n" + warnings +
                                         (ccache ? "\nccache" : "")));
  const std::string trees = fs::path(work).parent_path().string() + "/.trees";
  const kept_tree tree(trees, judge_file + "-" + key, s.deadline);
  // Marked as the scripts mark their work directories, so that a copy of
  // the sources leaves it out wherever it lies.
  if (const std::string mark = work_mark(s.sources); tree.usable() && !mark.empty())
    write_file(trees + "/" + mark, "");
  built.src = work + "/src";
  std::string build_dir = work + "/build";
  if (tree.usable() && sync_tree(built.src, tree.src()).empty())
    built.src = tree.src(), build_dir = tree.build();
  std::cout << say() << "building " << program << " for " << l.j.name << " in " << shown(build_dir)
            << "\n";
  std::cout.flush();
  std::vector<std::string> configure{s.cmake,
                                     "-S",
                                     built.src,
                                     "-B",
                                     build_dir,
                                     "-G",
                                     "Ninja",
                                     "-DDEMOS_JUDGE=" + judge_file,
                                     "-DCMAKE_COMPILE_WARNING_AS_ERROR=" + warnings,
                                     "-DDEMOS_BUILD_TESTS=OFF",
                                     "-DDEMOS_BUILD_BENCHMARKS=OFF"};
  if (ccache) configure.push_back("-DCMAKE_CXX_COMPILER_LAUNCHER=ccache");
  // The compiler's files in the work directory: a build ended at try's
  // bound is killed with its group, and leaves them where it was told.
  const std::string tmp = work + "/tmp";
  std::error_code made;
  fs::create_directories(tmp, made);
  const std::string tmpdir = "TMPDIR=" + (made ? std::string("/tmp") : tmp);
  const run_result configured = run_command(configure, s.deadline, {"CXX=" + s.cxx, tmpdir});
  write_file(work + "/configure.log", configured.out + configured.err);
  run_result compiled;
  if (ran_well(configured)) {
    compiled =
        run_command({s.cmake, "--build", build_dir, "--target", program}, s.deadline, {tmpdir});
    write_file(work + "/build.log", compiled.out + compiled.err);
  }
  // The program into the work directory, where its runs take it from, so
  // that the next build in the kept tree may begin while they go on.
  built.program = work + "/build/" + program + "/" + program;
  if (build_dir != work + "/build" && ran_well(compiled)) {
    std::error_code failed;
    fs::create_directories(fs::path(built.program).parent_path(), failed);
    fs::copy_file(build_dir + "/" + program + "/" + program, built.program,
                  fs::copy_options::overwrite_existing, failed);
    if (failed) {
      std::cerr << say() << "not run: " << program << " could not be copied from "
                << shown(build_dir) << ": " << failed.message() << "\n";
      return not_built;
    }
  }
  if (configured.hit_deadline || compiled.hit_deadline) {
    std::cerr << say() << "no verdict: the build of " << program << " ran past try's bound of "
              << s.bound << " s\n";
    return no_verdict;
  }
  if (!ran_well(configured) || !ran_well(compiled)) {
    std::cerr << last_lines(read_file(work + "/configure.log") + read_file(work + "/build.log"),
                            30);
    std::cerr << say() << "not run: the " << (s.sound ? "sound" : "patched") << " " << program
              << " did not build\n";
    return not_built;
  }
  return build_preload(l, s, work, built);
}

// The library the judge preloads into its programs, where it has one.
try_status build_preload(const lesson& l, const half_setup& s, const std::string& work,
                         half_built& built) {
  if (l.j.preload.empty()) return as_expected;
  built.preload = work + "/preload.so";
  const run_result preload = run_command(
      {s.cxx, "-shared", "-fPIC", "-pthread", s.sources + "/" + l.j.preload, "-o", built.preload},
      guard());
  if (ran_well(preload)) return as_expected;
  std::istringstream lines(preload.err);
  int shown_lines = 0;
  for (std::string line; shown_lines < 3 && std::getline(lines, line);)
    if (line.find("error") != std::string::npos) std::cerr << line << "\n", ++shown_lines;
  write_file(work + "/preload.log", preload.err);
  std::cerr << say() << "not run: try's preload did not build\n";
  return not_built;
}

}  // namespace

bool on_path(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "");
  for (std::string dir; std::getline(dirs, dir, ':');) {
    const std::string file = (dir.empty() ? "." : dir) + "/" + name;
    if (access(file.c_str(), X_OK) == 0 && !fs::is_directory(file)) return true;
  }
  return false;
}

try_status memory_free(const lesson& l) {
  const room r = room_now();
  if ((r.bytes >> 20) >= l.e.need_mib) return as_expected;
  std::cerr << say() << "not run: " << l.e.program << " under " << l.j.name << " needs "
            << l.e.need_mib << " MiB, and " << r.binding << " has " << (r.bytes >> 20)
            << " MiB free for it, besides what the programs leave free for others\n";
  return no_room;
}

try_status prepare(const lesson& l, const half_setup& s, half_built& built) {
  if (!on_path(s.cxx)) return missing("a C++ compiler", "g++");
  const std::pair<std::string, std::string> needed[] = {
      {"git", "git"}, {s.cmake, "cmake"}, {"ninja", "ninja-build"}};
  for (const auto& [tool, package] : needed)
    if (!on_path(tool)) return missing(tool == s.cmake ? "cmake" : tool, package);
  for (const auto& [tool, package] : l.j.tools)
    if (!on_path(tool)) return missing(tool, package);
  if (const try_status room = memory_free(l); room != as_expected) return room;
  const run_result dir = shell_function(s.sources, "dir_checks.sh", {"work_dir", s.work}, guard());
  if (!ran_well(dir)) return usage_wrong;
  built.work = without_final_newlines(dir.out);
  if (const try_status runtime = runtime_there(l, s, built.work); runtime != as_expected)
    return runtime;
  if (const try_status copied = copy(l, s, built.work); copied != as_expected) return copied;
  return build(l, s, built.work, built);
}
