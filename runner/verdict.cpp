#include "verdict.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>

namespace {

std::vector<std::string> last_lines(const std::string& text, std::size_t n) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

// The signal that ended the run, 0 if it exited.
int signal_of(const run_result& r) { return r.exited ? 0 : r.status; }

std::string signal_text(int s) {
  const char* abbrev = sigabbrev_np(s);
  return std::to_string(s) + " (SIG" + (abbrev ? abbrev : "?") + ")";
}

// "observe (observer/fn.cpp:17)" from a frame of a sanitizer's stack:
// "    #0 observe(std::ostream&, ...) /src/observer/fn.cpp:17 (growwatch+0x1c2d)"
// or "    #0 0x55e8006d42c2 in append failure/report.cpp:18".
std::string place_of(std::string frame) {
  std::istringstream in(frame);
  std::string number, word, function, file;
  in >> number >> word;
  if (word.starts_with("0x")) in >> word >> word;  // "in"
  function = word.substr(0, word.find('('));
  for (std::string w; in >> w;)
    if (const auto colon = w.find(':'); colon != std::string::npos && colon > 0 && colon + 1 < w.size() &&
                                        w[colon + 1] >= '0' && w[colon + 1] <= '9')
      file = w.substr(0, w.find(':', colon + 1));
  if (function.empty() || file.empty()) return frame;
  // The file from its directory in the tree on.
  const auto last = file.rfind('/');
  if (last != std::string::npos && last > 0)
    if (const auto dir = file.rfind('/', last - 1); dir != std::string::npos) file.erase(0, dir + 1);
  return function + " (" + file + ")";
}

// The program's own first line on standard error, "growwatch: ...", or empty.
std::string stop_message(const std::string& err, const std::string& program) {
  for (const auto& line : last_lines(err, 1000))
    if (line.starts_with(program + ": ")) return line;
  return {};
}

void replace_all(std::string& line, const std::string& what, const std::string& with) {
  for (std::size_t at = 0; (at = line.find(what, at)) != std::string::npos; at += with.size())
    line.replace(at, what.size(), with);
}

}  // namespace

verdict judge_run(const judge& j, const experiment& e, bool sound, const run_result& r, long bound) {
  verdict v;
  const std::string& who = j.name;
  const std::string& program = e.program;
  const std::string half = sound ? "the sound " + program + " (without " + e.name + "'s patch)" : e.name;
  const std::string event = "its event (" + e.event + ")";
  const int sig = signal_of(r);

  // Each of its words in a line of the report, in any order: either side of
  // a race may come first.
  std::string missing;
  const std::vector<std::string> report = report_lines(j, r.err);
  for (const std::string& word : e.says)
    if (std::none_of(report.begin(), report.end(), [&](const std::string& line) { return count_in(word, line) > 0; })) {
      missing = word;
      break;
    }
  const bool by_signal = j.speaks_by_signal != 0 && sig == j.speaks_by_signal;
  const bool spoke_ = spoke(j, r.err).has_value() || by_signal;
  const long found = fault_count(j, r.err);
  if (missing.empty() && j.speaks_by_signal != 0 && !by_signal)
    missing = "(its end by signal " + signal_text(j.speaks_by_signal) + ")";
  if (missing.empty() && !j.counts.empty() && found <= 0) missing = "(a count of the faults it found above 0)";
  const bool told = missing.empty() && spoke_;
  const std::string failed = spoke_ ? "" : runtime_failure(j, r.err);
  crash_place crash = crash_of(j, r.err);
  // "SEGV on unknown address 0x000000000010" of the judge's line about it.
  crash.line = crash.line.substr(0, crash.line.find(" (pc "));
  if (const auto colon = crash.line.rfind(": "); colon != std::string::npos) crash.line.erase(0, colon + 2);
  if (crash.line.empty() && (sig == SIGSEGV || sig == SIGBUS))
    crash.line = "it ended by signal " + signal_text(sig);

  // What the judge said: the lines that teach, else its report's last lines;
  // and where it did not tell the fault, the output's last lines too.
  const std::vector<std::string> cut = excerpt(j, r.err);
  if (j.excerpt.output_lines && (told || !spoke_))
    for (const auto& line : last_lines(r.out, j.excerpt.output_lines)) v.shown.push_back(line);
  if (!cut.empty()) {
    v.shown.insert(v.shown.end(), cut.begin(), cut.end());
  } else if (r.err.empty()) {
    v.shown.push_back(program + "'s report (standard error): empty");
  } else {
    v.shown.push_back(program + "'s report (standard error), its last lines:");
    std::vector<std::string> lines = report_lines(j, r.err);
    if (lines.size() > 8) lines.erase(lines.begin(), lines.end() - 8);
    for (const auto& line : lines) v.shown.push_back("  " + line);
  }
  if (!told && !j.excerpt.output_lines && e.output_to.empty()) {
    const auto tail = last_lines(r.out, 2);
    v.shown.push_back(program + "'s output" + (tail.empty() ? ": empty" : ", its last lines:"));
    for (const auto& line : tail) v.shown.push_back("  " + line);
  }
  if (sig != 0 && r.ended_itself) v.shown.push_back("(" + program + " ended by signal " + signal_text(sig) + ")");

  if (told) {
    std::string counted;
    if (found > 0) counted = " (" + std::to_string(found) + " errors)";
    if (sound) {
      v.line = "verdict: " + who + " spoke on " + half + ", where it should stay silent: it found " + e.tells + counted;
      v.status = judge_wrong;
    } else {
      v.line = "verdict: " + who + " found " + e.name + "'s fault: " + e.tells + counted;
      v.status = as_expected;
    }
    return v;
  }
  if (!failed.empty()) {
    v.line = "verdict: none: the runtime of " + who + " failed, so it judged nothing: " + failed;
    return v;
  }
  if (!crash.line.empty()) {
    const std::string where = crash.frame.empty() ? "" : ", in " + place_of(crash.frame);
    if (sound)
      v.line = "verdict: the sound " + program + " crashed" + where + ": " + crash.line;
    else
      v.line = "verdict: " + who + " missed " + e.name + "'s fault: " + program + " crashed first" + where +
               ", reading or writing memory it may not (" + crash.line +
               "): the fault did its harm before " + who + " could tell it";
    v.status = judge_wrong;
    return v;
  }
  if (spoke_ && !sound && !j.symbolizer.empty() && frames_unnamed(j, r.err)) {
    v.line = "verdict: none: " + who + " spoke on " + e.name + ", but its runtime could not name the functions" +
             " in its report, so it cannot be told whether it found the fault: it needs " + j.symbolizer +
             " (Debian and Ubuntu package " + j.symbolizer_package + "), on PATH or given by its " +
             j.symbolizer_option + " option";
    v.status = tool_missing;
    return v;
  }
  if (spoke_) {
    v.line = sound ? "verdict: " + who + " spoke on " + half + ", where it should stay silent (its words above)"
                   : "verdict: " + who + " spoke on " + e.name + ", but of another fault: it never said \"" +
                         missing + "\"";
    v.status = judge_wrong;
    return v;
  }
  if (!r.conditions_failed.empty()) {
    v.line = "verdict: none: " + program + " could not be given the conditions of its run: " + r.conditions_failed;
  } else if (r.ended_on_message) {
    v.line = "verdict: none: " + program + " stopped before " + event + ": " + stop_message(r.err, program);
  } else if (r.hit_memory_cap) {
    v.line = "verdict: none: try ended " + program + " when it took more than the " + std::to_string(e.need_mib) +
             " MiB it may take, before " + event;
  } else if (r.hit_deadline) {
    v.line = "verdict: none: try ended " + program + " at try's bound of " + std::to_string(bound) +
             " s, before " + event;
  } else if (r.reached) {
    if (sound) {
      v.line = "verdict: " + who + " stayed silent on " + half + ", as it should: it reached " + event +
               " and " + who + " wrote none of its words";
      v.status = as_expected;
    } else {
      v.line = "verdict: " + who + " missed " + e.name + "'s fault: " + program + " reached " + event + " and " +
               who + " never said \"" + missing + "\"";
      v.status = judge_wrong;
    }
  } else {
    const std::string own = stop_message(r.err, program);
    v.line = "verdict: none: " + program + " ended by itself, " +
             (sig ? "by signal " + signal_text(sig) : "with status " + std::to_string(r.status)) + ", before " +
             event + (own.empty() ? "" : ", saying " + own) + "; " + who + " wrote none of its words";
  }
  return v;
}

std::string shorten(std::string line, const std::string& src) {
  if (!src.empty()) replace_all(line, src + "/", "");
  for (std::size_t at; (at = line.find("/usr/include/c++/")) != std::string::npos;) {
    const std::size_t slash = line.find('/', at + 17);
    if (slash == std::string::npos) break;
    line.replace(at, slash + 1 - at, "<c++>/");
  }
  // The module and offset a sanitizer gives after each frame: "(growwatch+0x1c2d)", "(in /usr/lib/...)".
  if (line.ends_with(")"))
    if (const auto open = line.rfind(" ("); open != std::string::npos &&
                                            (line.find("+0x", open) != std::string::npos || line.compare(open, 6, " (in /") == 0))
      line.erase(open);
  static const std::pair<const char*, const char*> names[] = {
      {"std::vector<std::vector<float, std::allocator<float> >, std::allocator<std::vector<float, "
       "std::allocator<float> > > >",
       "table"},
      {"std::vector<float, std::allocator<float> >", "row"},
      {"std::basic_ostream<char, std::char_traits<char> >", "std::ostream"},
      {"std::ostreambuf_iterator<char, std::char_traits<char> >", "std::ostreambuf_iterator<char>"},
      {"std::basic_string_view<char, std::char_traits<char> >", "std::string_view"},
  };
  for (const auto& [name, with] : names) replace_all(line, name, with);
  if (line.size() > 300) line = line.substr(0, 300) + "...";
  return line;
}
