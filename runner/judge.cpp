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

std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Where `pattern` ends in `line`, if it holds there at or after `from`.
std::optional<std::size_t> match_end(std::string_view pattern, std::string_view line, std::size_t from = 0) {
  const bool anchored = pattern.starts_with('^');
  if (anchored) pattern.remove_prefix(1);
  if (anchored && from > 0) return std::nullopt;
  std::size_t at = from;
  for (bool first = true;; first = false) {
    const std::size_t star = pattern.find('*');
    const std::string_view part = pattern.substr(0, star);
    const std::size_t found = first && anchored ? (line.substr(0, part.size()) == part ? 0 : std::string::npos)
                                                : line.find(part, at);
    if (found == std::string::npos) return std::nullopt;
    at = found + part.size();
    if (star == std::string_view::npos) return at;
    pattern.remove_prefix(star + 1);
  }
}

}  // namespace

std::optional<std::size_t> texts::end_in(const std::string& line) const {
  for (const std::string& t : any)
    if (auto end = match_end(t, line)) return end;
  return std::nullopt;
}

bool texts::in(const std::string& line) const { return end_in(line).has_value(); }

std::size_t count_in(std::string_view pattern, std::string_view line) {
  std::size_t n = 0;
  for (std::size_t from = 0; from <= line.size(); ++n) {
    const auto end = match_end(pattern, line, from);
    if (!end) break;
    from = std::max(*end, from + 1);
  }
  return n;
}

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
      for (std::size_t at = 0; (at = w.find("{judges}", at)) != std::string::npos; at += dir.size())
        w.replace(at, 8, dir);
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
  const std::string text = read_text(path, error);
  return error.empty() ? judge_of(path, text, error) : judge{};
}

judge judge_of(const std::string& path, std::string_view text, std::string& error) {
  judge j;
  const fields f(text,
                 {"name", "build", "links", "runtime", "tool", "run", "env", "memory option", "preload", "table",
                  "symbolizer", "symbolizer option", "halts", "stop", "speaks", "speaks by signal", "fails",
                  "crash", "counts", "excerpt strips", "excerpt from", "excerpt keeps", "excerpt frame",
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

std::vector<std::string> report_lines(const judge& j, const std::string& report) {
  std::vector<std::string> lines = split_lines(report);
  for (auto& line : lines)
    if (auto end = j.excerpt.strips.end_in(line)) line.erase(0, *end + (line.size() > *end && line[*end] == ' '));
  return lines;
}

long fault_count(const judge& j, const std::string& report) {
  if (j.counts.empty()) return -1;
  const std::size_t at = report.rfind(j.counts);
  if (at == std::string::npos) return -1;
  std::size_t digits = at + j.counts.size();
  while (digits < report.size() && report[digits] == ' ') ++digits;
  if (digits == report.size() || report[digits] < '0' || report[digits] > '9') return -1;
  return std::strtol(report.c_str() + digits, nullptr, 10);
}

std::optional<std::string> spoke(const judge& j, const std::string& report) {
  for (const std::string& line : report_lines(j, report))
    if (j.speaks.in(line) && !j.fails.in(line)) return line;
  if (fault_count(j, report) > 0) return j.counts;
  return std::nullopt;
}

std::string runtime_failure(const judge& j, const std::string& report) {
  for (const std::string& line : report_lines(j, report)) {
    if (j.fails.in(line)) return line;
    if (j.speaks.in(line)) return {};
  }
  return {};
}

crash_place crash_of(const judge& j, const std::string& report) {
  const std::vector<std::string> lines = report_lines(j, report);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!j.crash.in(lines[i])) continue;
    crash_place c{lines[i], ""};
    for (std::size_t k = i + 1; k < lines.size(); ++k)
      if (j.excerpt.frame.in(lines[k])) {
        c.frame = lines[k];
        break;
      }
    return c;
  }
  return {};
}

bool frames_unnamed(const judge& j, const std::string& report) {
  bool any = false;
  for (const std::string& line : report_lines(j, report)) {
    if (!j.excerpt.frame.in(line)) continue;
    // The frame's number, its address if given, then the function or "in FUNCTION".
    std::istringstream in(line);
    std::string number, word;
    in >> number >> word;
    if (word.starts_with("0x")) in >> word;
    if (word != "<null>" && !word.starts_with("(")) return false;
    any = true;
  }
  return any;
}

std::vector<std::string> excerpt(const judge& j, const std::string& report) {
  const std::vector<std::string> lines = report_lines(j, report);
  const auto& e = j.excerpt;
  std::vector<std::string> out;
  std::size_t i = 0;
  if (e.from.any.empty()) {
    // A judge that writes a line or two: all of it.
    for (; i < lines.size() && out.size() < 20; ++i) out.push_back(lines[i]);
    return out;
  }
  while (i < lines.size() && !e.from.in(lines[i])) ++i;
  if (i == lines.size()) return out;
  out.push_back(lines[i]);
  std::size_t frames = 0;
  for (++i; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (e.to.in(line)) {
      out.push_back(line);
      for (++i; i < lines.size(); ++i)
        if (e.summary.in(lines[i])) {
          out.push_back(lines[i]);
          break;
        }
      break;
    }
    if (e.keeps.in(line)) {
      out.push_back(line);
      frames = 0;
    } else if (e.frame.in(line) && frames++ < e.frames) {
      out.push_back(line);
    }
  }
  return out;
}
