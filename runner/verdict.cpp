#include "verdict.hpp"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <sstream>

#include "explain.hpp"
#include "report_parse.hpp"

namespace {

std::vector<std::string> last_lines(const std::string& text, std::size_t n) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() > n) lines.erase(lines.begin(), lines.end() - static_cast<std::ptrdiff_t>(n));
  return lines;
}

// The signal that ended the run, 0 if it exited.
int signal_of(const run_result& r) { return r.exited ? 0 : signal_in(r.status); }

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
    if (const auto colon = w.find(':'); colon != std::string::npos && colon > 0 &&
                                        colon + 1 < w.size() && w[colon + 1] >= '0' &&
                                        w[colon + 1] <= '9')
      file = w.substr(0, w.find(':', colon + 1));
  if (function.empty() || file.empty()) return frame;
  // The file from its directory in the tree on.
  const auto last = file.rfind('/');
  if (last != std::string::npos && last > 0)
    if (const auto dir = file.rfind('/', last - 1); dir != std::string::npos)
      file.erase(0, dir + 1);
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

namespace {

// What the judge said in a run, and how the program ended.
struct hearing {
  int sig = 0;          // the signal that ended the program, 0 if it exited
  bool spoke = false;   // the judge spoke
  bool told = false;    // it spoke, and its report holds every word of the file's
  long found = -1;      // its count of faults, where it gives one
  std::string missing;  // the first word of the file's that the report lacks
  std::string failed;   // its runtime's word that it failed, where it did not speak
  crash_place crash;    // where the program crashed, if it did
};

hearing hear(const judge& j, const experiment& e, const run_result& r, const report& heard) {
  hearing h;
  h.sig = signal_of(r);
  // Each of its words in a line of the report, in any order: either side of
  // a race may come first.
  const std::vector<std::string>& lines = heard.lines;
  for (const std::string& word : e.says)
    if (std::none_of(lines.begin(), lines.end(),
                     [&](const std::string& line) { return count_in(word, line) > 0; })) {
      h.missing = word;
      break;
    }
  const bool by_signal = j.speaks_by_signal != 0 && h.sig == j.speaks_by_signal;
  h.spoke = heard.spoke.has_value() || by_signal;
  h.found = heard.count;
  if (h.missing.empty() && j.speaks_by_signal != 0 && !by_signal)
    h.missing = "(its end by signal " + signal_text(j.speaks_by_signal) + ")";
  if (h.missing.empty() && !j.counts.empty() && h.found <= 0)
    h.missing = "(a count of the faults it found above 0)";
  h.told = h.missing.empty() && h.spoke;
  if (!h.spoke) h.failed = heard.failed;
  h.crash = heard.crash;
  // "SEGV on unknown address 0x000000000010" of the judge's line about it.
  std::string& line = h.crash.line;
  line = line.substr(0, line.find(" (pc "));
  if (const auto colon = line.rfind(": "); colon != std::string::npos) line.erase(0, colon + 2);
  if (line.empty() && (h.sig == SIGSEGV || h.sig == SIGBUS))
    line = "it ended by signal " + signal_text(h.sig);
  return h;
}

// What the judge said: the lines that teach, else its report's last lines;
// and where it did not tell the fault, the output's last lines too.
std::vector<std::string> shown_of(const judge& j, const experiment& e, const run_result& r,
                                  const report& heard, const hearing& h) {
  std::vector<std::string> shown;
  const std::string& program = e.program;
  const std::vector<std::string> cut = excerpt(j, heard);
  if (j.excerpt.output_lines && (h.told || !h.spoke))
    for (const auto& line : last_lines(r.out, j.excerpt.output_lines)) shown.push_back(line);
  if (!cut.empty()) {
    shown.insert(shown.end(), cut.begin(), cut.end());
  } else if (r.err.empty()) {
    shown.push_back(program + "'s report (standard error): empty");
  } else {
    shown.push_back(program + "'s report (standard error), its last lines:");
    std::vector<std::string> lines = heard.lines;
    if (lines.size() > 8) lines.erase(lines.begin(), lines.end() - 8);
    for (const auto& line : lines) shown.push_back("  " + line);
  }
  if (!h.told && !j.excerpt.output_lines && e.output_to.empty()) {
    const auto tail = last_lines(r.out, 2);
    shown.push_back(program + "'s output" + (tail.empty() ? ": empty" : ", its last lines:"));
    for (const auto& line : tail) shown.push_back("  " + line);
  }
  if (h.sig != 0 && r.ended_itself)
    shown.push_back("(" + program + " ended by signal " + signal_text(h.sig) + ")");
  return shown;
}

// The verdict where the judge spoke, its runtime failed or the program
// crashed; false where none of these came.
bool spoken_verdict(const judge& j, const experiment& e, bool sound, const hearing& h,
                    const report& heard, verdict& v) {
  const std::string& who = j.name;
  const std::string half =
      sound ? "the sound " + e.program + " (without " + e.name + "'s patch)" : e.name;
  v.status = judge_wrong;
  if (h.told) {
    const std::string counted = h.found > 0 ? " (" + std::to_string(h.found) + " errors)" : "";
    if (sound) {
      v.line = "verdict: " + who + " spoke on " + half +
               ", where it should stay silent: it found " + e.tells + counted;
    } else {
      v.line = "verdict: " + who + " found " + e.name + "'s fault: " + e.tells + counted;
      v.status = as_expected;
    }
  } else if (!h.failed.empty()) {
    v.line = "verdict: none: the runtime of " + who + " failed, so it judged nothing: " + h.failed;
    v.status = no_verdict;
  } else if (!h.crash.line.empty()) {
    const std::string where = h.crash.frame.empty() ? "" : ", in " + place_of(h.crash.frame);
    if (sound)
      v.line = "verdict: the sound " + e.program + " crashed" + where + ": " + h.crash.line;
    else
      v.line = "verdict: " + who + " missed " + e.name + "'s fault: " + e.program +
               " crashed first" + where + ", reading or writing memory it may not (" +
               h.crash.line + "): the fault did its harm before " + who + " could tell it";
  } else if (h.spoke && !sound && !j.symbolizer.empty() && heard.unnamed) {
    v.line = "verdict: none: " + who + " spoke on " + e.name +
             ", but its runtime could not name the functions" +
             " in its report, so it cannot be told whether it found the fault: it needs " +
             j.symbolizer + " (Debian and Ubuntu package " + j.symbolizer_package +
             "), on PATH or given by its " + j.symbolizer_option + " option";
    v.status = tool_missing;
  } else if (h.spoke) {
    v.line = sound ? "verdict: " + who + " spoke on " + half +
                         ", where it should stay silent (its words above)"
                   : "verdict: " + who + " spoke on " + e.name +
                         ", but of another fault: it never said \"" + h.missing + "\"";
  } else {
    return false;
  }
  return true;
}

// The verdict where the judge stayed silent: what ended the run.
void silent_verdict(const judge& j, const experiment& e, bool sound, const hearing& h,
                    const run_result& r, long bound, verdict& v) {
  const std::string& who = j.name;
  const std::string& program = e.program;
  const std::string event = "its event (" + e.event + ")";
  v.status = no_verdict;
  if (!r.conditions_failed.empty()) {
    v.line = "verdict: none: " + program +
             " could not be given the conditions of its run: " + r.conditions_failed;
  } else if (r.ended_on_message) {
    v.line = "verdict: none: " + program + " stopped before " + event + ": " +
             stop_message(r.err, program);
  } else if (r.hit_memory_cap) {
    v.line = "verdict: none: try ended " + program + " when it took more than the " +
             std::to_string(e.need_mib) + " MiB it may take, before " + event;
  } else if (r.hit_deadline) {
    v.line = "verdict: none: try ended " + program + " at try's bound of " + std::to_string(bound) +
             " s, before " + event;
  } else if (r.reached && sound) {
    v.line = "verdict: " + who + " stayed silent on the sound " + program + " (without " + e.name +
             "'s patch), as it should: it reached " + event + " and " + who +
             " wrote none of its words";
    v.status = as_expected;
  } else if (r.reached) {
    v.line = "verdict: " + who + " missed " + e.name + "'s fault: " + program + " reached " +
             event + " and " + who + " never said \"" + h.missing + "\"";
    v.status = judge_wrong;
  } else {
    const std::string own = stop_message(r.err, program);
    v.line =
        "verdict: none: " + program + " ended by itself, " +
        (h.sig ? "by signal " + signal_text(h.sig) : "with status " + std::to_string(r.status)) +
        ", before " + event + (own.empty() ? "" : ", saying " + own) + "; " + who +
        " wrote none of its words";
  }
}

}  // namespace

verdict judge_run(const judge& j, const experiment& e, bool sound, const run_result& r, long bound,
                  const std::string& src) {
  const report heard = read_report(j, r.err);
  const hearing h = hear(j, e, r, heard);
  verdict v;
  v.shown = shown_of(j, e, r, heard, h);
  if (h.spoke) v.explained = explain(j, heard, {src, e.program});
  if (!spoken_verdict(j, e, sound, h, heard, v)) silent_verdict(j, e, sound, h, r, bound, v);
  return v;
}

std::string shorten(std::string line, const std::string& src) {
  if (!src.empty()) replace_all(line, src + "/", "");
  for (std::size_t at; (at = line.find("/usr/include/c++/")) != std::string::npos;) {
    const std::size_t slash = line.find('/', at + 17);
    if (slash == std::string::npos) break;
    line.replace(at, slash + 1 - at, "<c++>/");
  }
  // The module and offset a sanitizer gives after each frame: "(growwatch+0x1c2d)", "(in
  // /usr/lib/...)".
  if (line.ends_with(")"))
    if (const auto open = line.rfind(" (");
        open != std::string::npos &&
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
