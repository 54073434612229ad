#include "report_parse.hpp"

#include <cstdlib>
#include <sstream>

// The runner is built as one translation unit: these names are kept apart
// in a namespace of their own.
namespace report_parsing {

// The number after `what` in `line`, or -1.
long number_after(const std::string& line, const std::string& what) {
  const std::size_t at = line.rfind(what);
  if (at == std::string::npos) return -1;
  std::size_t digits = at + what.size();
  while (digits < line.size() && line[digits] == ' ') ++digits;
  if (digits == line.size() || line[digits] < '0' || line[digits] > '9') return -1;
  return std::strtol(line.c_str() + digits, nullptr, 10);
}

bool starts(const std::string& line, const char* text) { return line.starts_with(text); }

// The word after `what` in `line`, up to a space, comma, colon or bracket.
std::string word_after(const std::string& line, const std::string& what) {
  const std::size_t at = line.find(what);
  if (at == std::string::npos) return {};
  const std::size_t from = at + what.size();
  return line.substr(from, line.find_first_of(" ,:()", from) - from);
}

std::size_t size_in(const std::string& line) {
  const long n = number_after(line, "of size ");
  return n > 0 ? static_cast<std::size_t>(n) : 0;
}

// "FILE:LINE" or "FILE:LINE:COLUMN": the file and line, if `text` is one.
bool file_and_line(const std::string& text, std::string& file, int& line_no) {
  std::size_t colon = text.find(':');
  while (colon != std::string::npos &&
         !(colon + 1 < text.size() && text[colon + 1] >= '0' && text[colon + 1] <= '9'))
    colon = text.find(':', colon + 1);
  if (colon == std::string::npos || colon == 0) return false;
  file = text.substr(0, colon);
  line_no = std::atoi(text.c_str() + colon + 1);
  return line_no > 0;
}

// The thread a sanitizer's line names after "by ": "main thread", "T2".
std::string sanitizer_thread(const std::string& line) {
  if (line.find(" by main thread") != std::string::npos) return "main thread";
  if (std::string t = word_after(line, " by thread "); !t.empty()) return t;
  return word_after(line, " thread ");
}

}  // namespace report_parsing

using namespace report_parsing;

std::optional<report_frame> frame_of(const judge& j, const std::string& line) {
  if (!j.excerpt.frame.in(line)) return std::nullopt;
  report_frame f;
  f.line = line;
  std::string rest = line.substr(line.find_first_not_of(' '));
  if (rest.starts_with("#")) {
    // A sanitizer's: "#3 [0xADDR in ]FUNCTION FILE:LINE[:COL] (module+0x..) (BuildId: ..)".
    rest.erase(0, std::min(rest.find(' '), rest.size()));
    rest.erase(0, rest.find_first_not_of(' ') == std::string::npos ? rest.size()
                                                                   : rest.find_first_not_of(' '));
    if (rest.starts_with("0x")) {
      const std::size_t in = rest.find(" in ");
      const std::size_t space = rest.find(' ');
      rest.erase(0, in != std::string::npos && in == space
                        ? in + 4
                        : (space == std::string::npos ? rest.size() : space + 1));
    }
    for (;;) {
      while (rest.ends_with(' ')) rest.pop_back();
      if (!rest.ends_with(")")) break;
      const std::size_t open = rest.rfind(" (");
      if (open == std::string::npos) break;
      const std::string inside = rest.substr(open + 2);
      if (!inside.starts_with("BuildId:") && inside.find("+0x") == std::string::npos &&
          !inside.starts_with("/"))
        break;
      rest.erase(open);
    }
    if (rest.starts_with("(") && rest.find("+0x") != std::string::npos)
      rest.clear();  // "(module+0x..)" alone
    const std::size_t space = rest.rfind(' ');
    const std::string last = space == std::string::npos ? rest : rest.substr(space + 1);
    if (file_and_line(last, f.file, f.line_no) || last == "<null>" ||
        (last.starts_with("/") && space != std::string::npos)) {
      // A path without a line: the file alone.
      if (last.starts_with("/") && f.line_no == 0) f.file = last;
      if (last == "<null>") f.file.clear(), f.line_no = 0;
      rest.erase(space == std::string::npos ? 0 : space);
    }
    f.function = rest == "<null>" ? "" : rest;
  } else {
    // helgrind's: "at 0xADDR: FUNCTION (FILE:LINE)", "by 0xADDR: ??? (in /usr/lib/...)".
    const std::size_t colon = rest.find(": ");
    rest = colon == std::string::npos ? "" : rest.substr(colon + 2);
    if (rest.ends_with(")"))
      if (const std::size_t open = rest.rfind(" ("); open != std::string::npos) {
        const std::string inside = rest.substr(open + 2, rest.size() - open - 3);
        if (!inside.starts_with("in ")) file_and_line(inside, f.file, f.line_no);
        rest.erase(open);
      }
    f.function = rest == "???" ? "" : rest;
  }
  return f;
}

void report_reader::line(std::string text) {
  const long n = j_.counts.empty() || text.find(j_.counts) == std::string::npos
                     ? count_
                     : number_after(text, j_.counts);
  count_ = n;
  if (auto end = j_.excerpt.strips.end_in(text))
    text.erase(0, *end + (text.size() > *end && text[*end] == ' '));
  const bool fails = j_.fails.in(text), speaks = j_.speaks.in(text);
  if (!failed_done_ && (fails || speaks)) {
    failed_done_ = true;
    if (fails) failed_ = text;
  }
  if (!spoke_ && speaks && !fails) spoke_ = text;
  lines_.push_back(std::move(text));
}

void report_reader::feed(const std::string& err) {
  for (std::size_t end; read_ < err.size() && (end = err.find('\n', read_)) != std::string::npos;
       read_ = end + 1)
    line(err.substr(read_, end - read_));
  // The line still coming, read again whole once it ends.
  tail_heard_ = false;
  if (read_ < err.size() && !spoke_) {
    std::string tail = err.substr(read_);
    if (auto end = j_.excerpt.strips.end_in(tail))
      tail.erase(0, *end + (tail.size() > *end && tail[*end] == ' '));
    tail_heard_ = j_.speaks.in(tail) && !j_.fails.in(tail);
  }
}

namespace report_parsing {

// Where the frames after a header line go; null where the line is no header.
using frames_to = std::vector<report_frame>*;

// Whether the runtime named a frame's function: not "<null>", nor the module alone.
bool names_function(const std::string& frame_line) {
  std::istringstream in(frame_line);
  std::string number, word;
  in >> number >> word;
  if (word.starts_with("0x")) in >> word;
  return word != "<null>" && !word.starts_with("(");
}

void add_frame(frames_to stack, const report_frame& f) {
  if (!stack) return;
  // UBSan's error line stands for its first frame but names no function: the next frame does.
  if (stack->size() == 1 && stack->front().function.empty() &&
      stack->front().line.find(": runtime error: ") != std::string::npos)
    stack->front().function = f.function;
  stack->push_back(f);
}

// The crash told at lines[at], and the first frame after it.
void read_crash(const judge& j, const std::vector<std::string>& lines, std::size_t at,
                crash_place& crash) {
  crash.line = lines[at];
  for (std::size_t k = at + 1; k < lines.size(); ++k)
    if (j.excerpt.frame.in(lines[k])) {
      crash.frame = lines[k];
      break;
    }
}

frames_to add_access(report& r, const report_access& a) {
  r.accesses.push_back(a);
  return &r.accesses.back().frames;
}

// ThreadSanitizer: "Previous read of size 8 at 0x.. by thread T2 (mutexes: write M14):".
frames_to tsan_access(report& r, const std::string& l, const std::string& trimmed) {
  if (!starts(trimmed, "Write of size") && !starts(trimmed, "Read of size") &&
      !starts(trimmed, "Atomic ") && !starts(trimmed, "Previous "))
    return nullptr;
  report_access a;
  a.line = l;
  std::string kind = trimmed.substr(0, trimmed.find(" of size"));
  a.previous = kind.starts_with("Previous ");
  if (a.previous) kind.erase(0, 9);
  for (char& c : kind) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  a.kind = kind;
  a.size = size_in(trimmed);
  a.thread = sanitizer_thread(trimmed);
  a.locks_told = true;
  if (const std::size_t m = trimmed.find("(mutexes: "); m != std::string::npos) {
    std::istringstream in(trimmed.substr(m + 10, trimmed.find(')', m) - m - 10));
    for (std::string w; in >> w;)
      if (w != "write" && w != "read") {
        if (w.ends_with(",")) w.pop_back();
        a.locks.push_back(w);
      }
  }
  return add_access(r, a);
}

// AddressSanitizer: "WRITE of size 2000 at 0x.. thread T0".
frames_to asan_access(report& r, const std::string& l, const std::string& trimmed) {
  if (!starts(trimmed, "READ of size") && !starts(trimmed, "WRITE of size")) return nullptr;
  report_access a;
  a.line = l;
  a.kind = trimmed.starts_with("READ") ? "read" : "write";
  a.size = size_in(trimmed);
  a.thread = word_after(trimmed, " thread ");
  return add_access(r, a);
}

// helgrind: "... during read of size 8 at 0x.. by thread #2", then "Locks held: ..." on `next`.
frames_to helgrind_access(report& r, const std::string& l, const std::string& trimmed,
                          const std::string& next) {
  if (!starts(trimmed, "Possible data race during ") &&
      !starts(trimmed, "This conflicts with a previous "))
    return nullptr;
  report_access a;
  a.line = l;
  a.previous = trimmed.starts_with("This conflicts");
  const std::string after =
      a.previous ? "This conflicts with a previous " : "Possible data race during ";
  a.kind = trimmed.substr(after.size(), trimmed.find(" of size") - after.size());
  a.size = size_in(trimmed);
  a.thread = word_after(trimmed, " by thread ");
  if (next.starts_with("Locks held: ")) {
    a.locks_told = true;
    for (std::size_t at = next.find("0x"); at != std::string::npos; at = next.find("0x", at + 2))
      a.locks.push_back(next.substr(at, next.find_first_of(" ,", at) - at));
  }
  return add_access(r, a);
}

// UBSan: "FILE:LINE:COL: runtime error: WHAT", its frames after it;
// the line's own place stands for the first, whose line may be lost.
frames_to ubsan_error(report& r, const std::string& l, const std::string& trimmed) {
  const std::size_t error = trimmed.find(": runtime error: ");
  if (error == std::string::npos) return nullptr;
  report_access a;
  a.line = l;
  report_frame place;
  place.line = trimmed;
  if (file_and_line(trimmed.substr(0, error), place.file, place.line_no)) a.frames.push_back(place);
  return add_access(r, a);
}

frames_to thread_created(report& r, const std::string& l, const std::string& trimmed) {
  if (starts(trimmed, "Thread T") && trimmed.find(" created by ") != std::string::npos) {
    // ThreadSanitizer's "Thread T2 (tid=.., running) created by main thread at:",
    // AddressSanitizer's "Thread T1 created by T0 here:".
    r.threads.push_back({word_after(trimmed, "Thread "), l, false, {}});
    return &r.threads.back().created;
  }
  if (starts(trimmed, "Thread #")) {
    // helgrind's "Thread #2 was created", "Thread #1 is the program's root thread".
    r.threads.push_back({"#" + word_after(trimmed, "Thread #"),
                         l,
                         trimmed.find("root thread") != std::string::npos,
                         {}});
    return &r.threads.back().created;
  }
  return nullptr;
}

// ThreadSanitizer's "Mutex M14 (0x..) created at:", helgrind's "Lock at 0x.. was first observed".
frames_to mutex_created(report& r, const std::string& l, const std::string& trimmed) {
  if (starts(trimmed, "Mutex M"))
    r.mutexes.push_back({word_after(trimmed, "Mutex "), l, {}});
  else if (starts(trimmed, "Lock at 0x"))
    r.mutexes.push_back({word_after(trimmed, "Lock at "), l, {}});
  else
    return nullptr;
  return &r.mutexes.back().created;
}

// Where the memory is, and what the judge says of it after.
frames_to location(report& r, const std::string& trimmed) {
  if (starts(trimmed, "Location is ") || starts(trimmed, "Address 0x") ||
      (starts(trimmed, "0x") && trimmed.find(" is located ") != std::string::npos)) {
    r.locations.push_back({trimmed, {}, {}});
    return &r.locations.back().frames;
  }
  if (!r.locations.empty() && (starts(trimmed, "This frame has") || starts(trimmed, "[") ||
                               starts(trimmed, "allocated by") || starts(trimmed, "freed by") ||
                               starts(trimmed, "previously allocated by"))) {
    r.locations.back().details.push_back(trimmed);
    return &r.locations.back().frames;
  }
  return nullptr;
}

// The header `l` is, read into `r`; the stack its frames go to. Accesses and
// locations count only within the fault's own lines.
frames_to read_header(report& r, bool in_fault, const std::string& l, const std::string& trimmed,
                      const std::string& next) {
  if (in_fault) {
    if (frames_to f = tsan_access(r, l, trimmed)) return f;
    if (frames_to f = asan_access(r, l, trimmed)) return f;
    if (frames_to f = helgrind_access(r, l, trimmed, next)) return f;
    if (frames_to f = ubsan_error(r, l, trimmed)) return f;
  }
  if (frames_to f = thread_created(r, l, trimmed)) return f;
  if (frames_to f = mutex_created(r, l, trimmed)) return f;
  return in_fault ? location(r, trimmed) : nullptr;
}

}  // namespace report_parsing

report report_reader::finish(const std::string& err) {
  feed(err);
  if (read_ < err.size()) {
    line(err.substr(read_));
    read_ = err.size();
  }
  report r;
  r.lines = lines_;
  r.spoke = spoke_;
  if (!r.spoke && count_ > 0) r.spoke = j_.counts;
  r.failed = failed_;
  r.count = j_.counts.empty() ? -1 : count_;
  const std::vector<std::string>& lines = r.lines;

  bool any_frame = false, named = false;
  std::optional<std::size_t> from, to;
  // Where each frame goes: the stack of the last header read.
  frames_to stack = nullptr;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (const auto f = frame_of(j_, l)) {
      named = named || names_function(l);
      any_frame = true;
      add_frame(stack, *f);
      continue;
    }
    if (r.crash.line.empty() && j_.crash.in(l)) read_crash(j_, lines, i, r.crash);
    if (to) {
      stack = nullptr;
      continue;
    }
    if (!from &&
        (j_.excerpt.from.in(l) || (j_.excerpt.from.any.empty() && r.spoke && l == *r.spoke))) {
      from = i;
      r.title = l;
    }
    const std::string trimmed = l.substr(std::min(l.find_first_not_of(' '), l.size()));
    // helgrind's locks, read with the access they follow.
    if (trimmed.starts_with("Locks held: ") && stack) continue;
    static const std::string none;
    stack =
        read_header(r, from.has_value(), l, trimmed, i + 1 < lines.size() ? lines[i + 1] : none);
    if (from && j_.excerpt.to.in(l)) to = i;
  }
  r.unnamed = any_frame && !named;
  return r;
}

report read_report(const judge& j, const std::string& err) { return report_reader(j).finish(err); }

std::vector<std::string> excerpt(const judge& j, const report& r) {
  const std::vector<std::string>& lines = r.lines;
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

// The readings of a report's text, each through the one reading of it.
std::vector<std::string> report_lines(const judge& j, const std::string& text) {
  return read_report(j, text).lines;
}
long fault_count(const judge& j, const std::string& text) { return read_report(j, text).count; }
std::optional<std::string> spoke(const judge& j, const std::string& text) {
  return read_report(j, text).spoke;
}
std::string runtime_failure(const judge& j, const std::string& text) {
  const report r = read_report(j, text);
  return r.failed;
}
crash_place crash_of(const judge& j, const std::string& text) { return read_report(j, text).crash; }
bool frames_unnamed(const judge& j, const std::string& text) {
  return read_report(j, text).unnamed;
}
std::vector<std::string> excerpt(const judge& j, const std::string& text) {
  return excerpt(j, read_report(j, text));
}
