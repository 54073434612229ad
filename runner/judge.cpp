#include "judge.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <sstream>

#include "fields.hpp"

namespace {

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

std::string machine() {
  utsname u{};
  return uname(&u) == 0 ? u.machine : "x86_64";
}

int signal_named(const std::string& name) {
  static const std::pair<const char*, int> known[] = {
      {"INT", SIGINT}, {"TERM", SIGTERM}, {"KILL", SIGKILL}, {"ABRT", SIGABRT}};
  for (const auto& [n, s] : known)
    if (name == n) return s;
  return 0;
}

}  // namespace

namespace {

// A judge's fields, read one part at a time; the first thing found wrong
// goes in `error`.
struct judge_reader {
  const std::string& path;
  const fields& f;
  std::string& error;

  void wrong(const char* key, const std::string& why) {
    if (!error.empty()) return;
    const std::vector<field_line> at = f.of(key);
    error = path;
    if (!at.empty()) error.append(":").append(std::to_string(at.front().line));
    error.append(": ").append(key).append(": ").append(why);
  }

  std::uint64_t number(const char* key, const char* unit = "") {
    std::string v = f.first(key);
    if (v.empty()) return 0;
    if (*unit && v.ends_with(unit)) v.resize(v.size() - std::string_view(unit).size());
    if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9) {
      wrong(key, std::string("not a number") + (*unit ? " of MiB (\"4608 MiB\")" : "") + ": " + f.first(key));
      return 0;
    }
    return std::stoull(v);
  }

  texts all(const char* key) {
    for (const field_line& t : f.of(key))
      if (t.value.empty() || t.value == "^" || t.value.find_first_not_of("*^") == std::string::npos)
        wrong(key, "a text that any line holds: " + t.value);
    return texts{f.all(key)};
  }

  // How its build is made: build, links, runtime, tool.
  void build(judge& j) {
    j.build = words(f.first("build"));
    for (const std::string& setting : j.build)
      if (const std::size_t eq = setting.find('='); eq == 0 || eq == std::string::npos ||
                                                    setting.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") < eq)
        wrong("build", "not NAME=VALUE: " + setting);
    j.links = f.first("links");
    j.runtime = f.first("runtime");
    for (const std::string& tool : f.all("tool")) {
      const std::vector<std::string> w = words(tool);
      if (w.size() != 2) wrong("tool", "not \"TOOL PACKAGE\": " + tool);
      else j.tools.emplace_back(w[0], w[1]);
    }
  }

  // How its programs run: run, env, memory option, preload, table, halts,
  // stop, symbolizer.
  void run(judge& j) {
    // {machine}: this machine's processor, as uname -m gives it; {judges}:
    // the directory of the judge's file.
    const std::size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    for (std::string w : words(f.first("run"))) {
      if (w == "{machine}") w = machine();
      for (std::size_t at; (at = w.find("{judges}")) != std::string::npos;) w.replace(at, 8, dir);
      j.run.push_back(w);
    }
    j.env = f.all("env");
    for (const std::string& variable : j.env)
      if (variable.find('=') == std::string::npos || variable.front() == '=') wrong("env", "not NAME=value: " + variable);
    if (f.has("memory option")) {
      const std::vector<std::string> w = words(f.first("memory option"));
      if (w.size() != 3 || w[2].find_first_not_of("0123456789") != std::string::npos || w[2].size() > 6)
        wrong("memory option", "not \"VARIABLE option MiB\": " + f.first("memory option"));
      else
        j.memory_variable = w[0], j.memory_option = w[1], j.below_need_mib = std::stoull(w[2]);
    }
    j.preload = f.first("preload");
    j.table_mib = number("table", " MiB");
    if (f.has("halts") && f.first("halts") != "yes" && f.first("halts") != "no")
      wrong("halts", "neither yes nor no: " + f.first("halts"));
    j.halts = f.first("halts") == "yes";
    if (f.has("stop") && !(j.stop_signal = signal_named(f.first("stop"))))
      wrong("stop", "a signal it does not know (INT, TERM, KILL, ABRT): " + f.first("stop"));
    if (f.has("symbolizer")) {
      const std::vector<std::string> w = words(f.first("symbolizer"));
      if (w.size() != 2) wrong("symbolizer", "not \"TOOL PACKAGE\": " + f.first("symbolizer"));
      else j.symbolizer = w[0], j.symbolizer_package = w[1];
      j.symbolizer_option = f.first("symbolizer option");
      if (j.symbolizer_option.empty()) wrong("symbolizer", "no \"symbolizer option\" field beside it");
    }
  }

  // What it writes when it speaks or fails, and how its report is cut.
  void words_of(judge& j) {
    if (f.has("speaks by signal") && !(j.speaks_by_signal = signal_named(f.first("speaks by signal"))))
      wrong("speaks by signal", "a signal it does not know (INT, TERM, KILL, ABRT): " + f.first("speaks by signal"));
    j.speaks = all("speaks");
    j.fails = all("fails");
    j.crash = all("crash");
    j.counts = f.first("counts");
    for (const std::string& m : f.all("means")) {
      const std::size_t arrow = m.find(" -> ");
      if (arrow == 0 || arrow == std::string::npos || arrow + 4 == m.size()) wrong("means", "not \"TEXT -> MEANING\": " + m);
      else j.means.emplace_back(m.substr(0, arrow), m.substr(arrow + 4));
    }
    j.excerpt.strips = all("excerpt strips");
    j.excerpt.from = all("excerpt from");
    j.excerpt.keeps = all("excerpt keeps");
    j.excerpt.frame = all("excerpt frame");
    j.excerpt.to = all("excerpt to");
    j.excerpt.summary = all("excerpt summary");
    j.excerpt.frames = number("excerpt frames");
    j.excerpt.output_lines = number("excerpt output");
  }
};

}  // namespace

judge read_judge(const std::string& path, std::string& error) {
  judge j;
  const std::string text = read_file(path);
  if (text.empty()) {
    error = path + ": no such judge, or it cannot be read";
    return j;
  }
  const fields f(text,
                 {"name", "build", "links", "runtime", "tool", "run", "env", "memory option", "preload", "table",
                  "symbolizer", "symbolizer option", "halts", "stop", "speaks", "speaks by signal", "fails",
                  "crash", "counts", "means", "excerpt strips", "excerpt from", "excerpt keeps", "excerpt frame",
                  "excerpt frames", "excerpt to", "excerpt summary", "excerpt output"},
                 {"name", "build", "links", "runtime", "run", "memory option", "preload", "table", "symbolizer",
                  "symbolizer option", "halts", "stop", "speaks by signal", "counts", "excerpt frames",
                  "excerpt output"});
  if (!f.error().empty()) {
    error = path + ":" + f.error();
    return j;
  }
  judge_reader read{path, f, error};
  j.name = f.first("name");
  read.build(j);
  read.run(j);
  read.words_of(j);
  if (j.name.empty() && error.empty()) error = path + ": no \"name\" field";
  if (j.speaks.any.empty() && j.speaks_by_signal == 0 && j.counts.empty() && error.empty())
    error = path + ": no \"speaks\" field: it would never be heard";
  return j;
}

std::string memory_bound(const judge& j, std::uint64_t need_mib) {
  if (j.memory_variable.empty() || need_mib <= j.below_need_mib) return {};
  return j.memory_variable + "=" + j.memory_option + "=" + std::to_string(need_mib - j.below_need_mib);
}
