/*
 * Retells a judge's parsed report in the program's own terms: its files, lines, threads and
 * mutexes. explain() gets the lines from lines_of() and wraps them. lines_of() indexes the
 * sources, notes which of them the report names, then tells at most two accesses and why they are
 * a fault. A `reading` carries the judge, the report and the sources through these steps, and its
 * `files` must be filled before a thread is named. Names are found by matching source lines
 * against patterns, not by parsing C++, and where nothing matches the text says so.
 */
#include "explain.hpp"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <regex>
#include <set>

// The runner is built as one translation unit: these names are kept apart
// in a namespace of their own.
namespace explaining {

namespace fs = std::filesystem;

// Trailing carriage returns go too, so a source with CRLF line ends is quoted without them. A text
// of blanks alone gives an empty one.
std::string trimmed(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return {};
  return s.substr(a, s.find_last_not_of(" \t\r") + 1 - a);
}

std::string ticked(const std::string& code) { return "`" + code + "`"; }

// A function's name without its return type, template arguments and
// parameters: "std::vector::push_back", "append_copy".
std::string short_name(const std::string& function) {
  // `angle` and `paren` count the brackets open at this point, and a character is kept only while
  // both are zero. "void std::vector<int>::push_back(int&&)" first becomes "void
  // std::vector::push_back"; the steps after the loop then remove the return type.
  std::string out;
  int angle = 0, paren = 0;
  for (std::size_t i = 0; i < function.size(); ++i) {
    const char c = function[i];
    // "operator<<" and "operator()" keep their own brackets.
    if (function.compare(i, 8, "operator") == 0) {
      std::size_t k = i + 8;
      while (k < function.size() && function[k] == ' ') ++k;
      std::size_t n = function.compare(k, 2, "()") == 0 || function.compare(k, 2, "<<") == 0 ||
                              function.compare(k, 2, ">>") == 0
                          ? 2
                          : 0;
      // Inside template arguments or parameters the operator's name is dropped like the rest, but
      // its brackets are still stepped over, so they do not upset the two counts.
      if (angle == 0 && paren == 0) out += function.substr(i, k + n - i);
      // The loop adds one more, so the scan goes on just after the name; for "operator()(int)"
      // that is the bracket that opens the parameters.
      i = k + n - 1;
      continue;
    }
    if (c == '<')
      ++angle;
    else if (c == '>' && angle > 0)
      --angle;
    else if (c == '(') {
      // "(anonymous namespace)::" is part of the name.
      if (function.compare(i, 22, "(anonymous namespace)") == 0) {
        i += 20;
        continue;
      }
      ++paren;
    } else if (c == ')' && paren > 0)
      --paren;
    else if (angle == 0 && paren == 0)
      out += c;
  }
  // The return type: what stands before the last space.
  out = trimmed(out);
  // Has to go before the cut at the last space: "int f() const" has become "int f const" here, and
  // the cut would leave only "const".
  if (out.ends_with(" const")) out.resize(out.size() - 6);
  if (const std::size_t space = out.rfind(' '); space != std::string::npos) out.erase(0, space + 1);
  if (out.starts_with("::")) out.erase(0, 2);
  return out;
}

std::string demangled(std::string symbol) {
  // Drops a symbol version, which begins at the first "@": "_ZSt4cout@@V" becomes "_ZSt4cout",
  // which demangles to "std::cout".
  symbol = symbol.substr(0, symbol.find('@'));
  int status = 0;
  // The demangler returns memory from malloc, hence std::free as the deleter. A name that is not a
  // mangled one makes it fail, and the symbol is then returned as it stands, without its version.
  std::unique_ptr<char, void (*)(void*)> out(
      abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status), std::free);
  return status == 0 && out ? std::string(out.get()) : symbol;
}

// The program's own sources, as built: found from a frame's file, whether
// the judge gives its whole path or its name alone.
class sources {
 public:
  // Walks the tree once and indexes its files by bare name; later lookups ask this index, not the
  // disk. Errors go to `ec`, so a missing or unreadable directory ends the walk instead of
  // throwing, and the index may stay empty.
  explicit sources(const built_from& b) : top_(b.src), program_(b.program) {
    std::error_code ec;
    if (top_.empty() || !fs::is_directory(top_, ec)) return;
    for (auto it = fs::recursive_directory_iterator(
             top_, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      const std::string name = it->path().filename().string();
      // Does not descend into build trees and hidden directories, so copies of sources in them
      // cannot make a name ambiguous.
      if (it->is_directory(ec) && (name == "build" || name.starts_with("."))) {
        it.disable_recursion_pending();
        continue;
      }
      // One name can stand for several files, such as the main.cpp of two programs, so each name
      // keeps a list of paths relative to the top.
      if (it->is_regular_file(ec))
        by_name_[name].push_back(fs::relative(it->path(), top_, ec).string());
    }
  }
  bool at_hand() const { return !by_name_.empty(); }

  // The file of the program's own sources that `file` names, from the top
  // of the copy ("growwatch/append.cpp"); empty if none, `why` then says why
  // where it is not plainly outside them.
  std::string own(const std::string& file, std::string& why) const {
    // Cleared on each call, so an empty result with an empty `why` means the file is plainly not
    // one of the program's, and there is nothing to explain.
    why.clear();
    if (file.empty() || !at_hand()) return {};
    // Headers of the standard library and the system are ruled out before any comparison by name,
    // since one of them could share its name with a source of the program.
    if (file.find("/include/c++/") != std::string::npos || file.starts_with("/usr/")) return {};
    const std::string top = top_ + "/";
    if (file.starts_with(top) && exists(file.substr(top.size()))) return file.substr(top.size());
    // The longest end of the path that names a file of the copy.
    for (std::size_t at = 0; (at = file.find('/', at)) != std::string::npos;) {
      // Tries ever shorter ends of the path: for "/tmp/x/growwatch/append.cpp" first
      // "tmp/x/growwatch/append.cpp", then "x/growwatch/append.cpp", then "growwatch/append.cpp",
      // which matches. This finds the file even if the program was built in another directory.
      ++at;
      // Stops before the bare name, which may fit several files and is handled with more care
      // below.
      if (file.find('/', at) == std::string::npos) break;
      if (exists(file.substr(at))) return file.substr(at);
    }
    if (file.find('/') != std::string::npos && exists(file)) return file;
    const std::string name = file.substr(file.rfind('/') + 1);
    const auto it = by_name_.find(name);
    if (it == by_name_.end()) return {};
    std::vector<std::string> found = it->second;
    // Of several files with the name, the one in the directory of the program that ran is taken,
    // if there is exactly one: "main.cpp" gives "growwatch/main.cpp" for growwatch. Otherwise it
    // refuses to choose and tells why.
    if (found.size() > 1) {
      std::vector<std::string> mine;
      for (const std::string& f : found)
        if (f.starts_with(program_ + "/")) mine.push_back(f);
      if (mine.size() == 1) return mine.front();
      why = "the report names only \"" + name + "\", and " + std::to_string(found.size()) +
            " files of the sources have that name";
      return {};
    }
    return found.front();
  }

  std::optional<std::string> line(const std::string& file, int n) const {
    // Each file is read on first use and kept. The entry is bound by reference, so the lines read
    // go straight into the cache.
    auto& lines = cache_[file];
    if (lines.empty()) {
      std::ifstream in(top_ + "/" + file);
      for (std::string l; std::getline(in, l);) lines.push_back(l);
    }
    // Reports count lines from 1. No value means the file has no such line, which differs from a
    // line that is empty.
    if (n < 1 || static_cast<std::size_t>(n) > lines.size()) return std::nullopt;
    return trimmed(lines[n - 1]);
  }

  const std::vector<std::string>& lines(const std::string& file) const {
    // Called only to load the file. The reference returned stays valid while other files are
    // loaded, since a std::map does not move its elements, and callers rely on that in their
    // loops.
    line(file, 1);
    return cache_[file];
  }

 private:
  // Asks the index, so a file in a directory that the walk skipped does not count as existing.
  bool exists(const std::string& rel) const {
    const auto it = by_name_.find(rel.substr(rel.rfind('/') + 1));
    return it != by_name_.end() &&
           std::find(it->second.begin(), it->second.end(), rel) != it->second.end();
  }
  std::string top_, program_;
  std::map<std::string, std::vector<std::string>> by_name_;
  // Mutable, because reading a file into it does not change what the const lookups answer.
  mutable std::map<std::string, std::vector<std::string>> cache_;
};

// A frame of the program's own code, with its line as built.
struct own_frame {
  // The position in the report's stack, 0 being the innermost frame. Above 0 the access happened
  // in code that this line called, which code_lines() then tells.
  std::size_t index = 0;
  std::string file, text, function;
  int line_no = 0;
};

struct reading {
  // These are references to objects of lines_of() and its caller, so a `reading` must not outlive
  // that call.
  const judge& j;
  const report& r;
  const sources& src;
  std::set<std::string> files;  // the program's own files the report names
};

std::optional<own_frame> first_own(const reading& at, const std::vector<report_frame>& frames,
                                   std::string* why = nullptr) {
  // Goes from the innermost frame outwards and takes the first one whose file and line are both
  // found in the sources, so library frames are passed over. `why` may be null; otherwise it keeps
  // the first reason a frame could not be used.
  for (std::size_t i = 0; i < frames.size(); ++i) {
    std::string not_found;
    const std::string file = at.src.own(frames[i].file, not_found);
    if (file.empty()) {
      if (why && !not_found.empty() && why->empty()) *why = not_found;
      continue;
    }
    own_frame f{i, file, "", short_name(frames[i].function), frames[i].line_no};
    const auto text = at.src.line(file, f.line_no);
    if (!text) {
      if (why && why->empty()) *why = file + " has no line " + std::to_string(f.line_no);
      continue;
    }
    f.text = *text;
    return f;
  }
  return std::nullopt;
}

std::string place(const own_frame& f) { return f.file + ":" + std::to_string(f.line_no); }

// The handle a line of code constructs a thread into: "t1" of
// "std::thread t1(fn, std::cref(b), std::ref(m));".
struct handle_made {
  std::string name, runs;  // the handle, and the function it runs, where given
};
std::optional<handle_made> handle_in(const std::string& code) {
  // The first pattern takes a declaration, the second an assignment such as "t2 =
  // std::thread(fn)", and both give the handle and the function. The function comes out empty if
  // the first argument does not begin with a word, as with a lambda.
  static const std::regex declared(R"(\b(?:std::)?j?thread\s+(\w+)\s*[({]\s*([\w:]*))");
  static const std::regex assigned(R"(\b(\w+)\s*=\s*std::j?thread\s*[({]\s*([\w:]*))");
  std::smatch m;
  if (std::regex_search(code, m, declared) || std::regex_search(code, m, assigned)) {
    if (m[2].str() == "std") return handle_made{m[1].str(), ""};
    return handle_made{m[1].str(), m[2].str()};
  }
  return std::nullopt;
}

// The handles that hold `name`'s thread after a move, each with its line:
// "t4" of "std::jthread t4(std::move(t3));".
std::vector<std::pair<std::string, std::string>> moved_to(const reading& at,
                                                          const std::string& file,
                                                          const std::string& name) {
  // Goes down the file once and follows a chain: after "t4(std::move(t3))" it looks for moves out
  // of t4 from the next line on.
  std::vector<std::pair<std::string, std::string>> out;
  std::string from = name;
  const std::vector<std::string>& lines = at.src.lines(file);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // Built anew for each line because `from` changes along the chain. The name comes from a \w+
    // match, so it holds no characters special to a pattern.
    const std::regex moved(R"(\b(\w+)\s*(?:[({]|=)\s*std::move\s*\(\s*)" + from + R"(\s*\))");
    std::smatch m;
    if (std::regex_search(lines[i], m, moved) && m[1].str() != "std") {
      out.emplace_back(m[1].str(),
                       file + ":" + std::to_string(i + 1) + ": " + ticked(trimmed(lines[i])));
      from = m[1].str();
    }
  }
  return out;
}

// A thread, by the program's own name, and what tells it.
struct thread_named {
  std::string name;                // "main", "`t2`'s thread"
  std::vector<std::string> notes;  // how it was found, or why it could not be
};

bool runs_through_main(const std::vector<report_frame>& frames) {
  return std::any_of(frames.begin(), frames.end(),
                     [](const report_frame& f) { return short_name(f.function) == "main"; });
}

std::string with_moves(const reading& at, const std::string& file, const std::string& handle) {
  std::string out = ticked(handle);
  for (const auto& [to, where] : moved_to(at, file, handle))
    out += " (whose thread " + ticked(to) + " holds after the move, " + where + ")";
  return out;
}

// Tries the surest evidence first: an id that means main, a thread marked as root, a stack that
// goes down to main, then the line that created the thread. Only if no such line of the program is
// found does it compare the function the thread runs with the handles in the sources. `notes`
// carries the evidence, or why there is none, for the reader to check.
thread_named name_thread(const reading& at, const report_access& a) {
  const std::string& id = a.thread;
  const std::string judges = at.j.name + "'s " + (id.empty() ? "" : id);
  if (id == "main thread" || id == "T0") return {"main", {}};
  const auto t = std::find_if(at.r.threads.begin(), at.r.threads.end(),
                              [&](const report_thread& x) { return x.id == id; });
  if (t != at.r.threads.end() && t->root) return {"main", {}};
  // Only main's stack goes down to main.
  if (!id.empty() && runs_through_main(a.frames))
    return {"main", {at.j.name + "'s " + id + ": its stack goes down to main"}};
  // An access may come without a thread id, and then the stack is the only evidence there is.
  if (id.empty()) {
    if (runs_through_main(a.frames))
      return {"main", {"the report names no thread; its stack goes down to main"}};
    return {"a thread the report does not name", {}};
  }
  // The judge's own id serves as the name until something better is found, so each return below
  // gives a usable one.
  thread_named out{"thread " + id, {}};
  std::string why;
  if (t != at.r.threads.end()) {
    // The first own line in the creation stack is the one that constructed the thread, beneath the
    // frames of the thread library.
    if (const auto f = first_own(at, t->created, &why)) {
      // Checked before the handle, or a thread of the preloaded library would pass for one of the
      // program's.
      if (!at.j.preload.empty() && f->file == at.j.preload)
        return {id + ", the thread that " + at.j.name + "'s preloaded library (" +
                    f->file.substr(f->file.rfind('/') + 1) +
                    ") starts and ends before main: not one of the program's",
                {}};
      if (const auto h = handle_in(f->text)) {
        out.name = ticked(h->name) + "'s thread (" + at.j.name + "'s " + id + ")";
        out.notes.push_back(id + " was started by " + with_moves(at, f->file, h->name) + ", at " +
                            place(*f) + ": " + ticked(f->text));
        return out;
      }
      // The line is known here but names no handle, as when a thread is made inside a container.
      // The search by function below is then not tried.
      out.notes.push_back(id + " was started at " + place(*f) + ", " + ticked(f->text) +
                          ", a line that names no handle");
      return out;
    }
    out.notes.push_back("the report's stack of " + id +
                        "'s creation holds no line of the program's own" +
                        (why.empty() ? "" : " (" + why + ")"));
  } else {
    out.notes.push_back("the report does not give " + id + "'s creation");
  }
  // The handles that start a thread in the function this one runs: the
  // outermost frame of its own code.
  std::optional<own_frame> entry;
  // Runs from the outermost frame inwards, since the thread's entry function lies there. Testing k
  // before the decrement lets the unsigned index stop at zero, also for an empty stack.
  for (std::size_t k = a.frames.size(); k-- > 0;) {
    // first_own() searches from the inside, so each frame is handed over alone to keep the outer
    // one first.
    std::vector<report_frame> one{a.frames[k]};
    if ((entry = first_own(at, one))) break;
  }
  if (!entry) {
    out.notes.push_back("so which of the program's threads it is cannot be told");
    return out;
  }
  std::vector<std::pair<std::string, std::string>> handles;  // handle, where
  // Only files that the report names are searched, so note_own_files() must have run. A handle
  // started elsewhere is not seen, which is why the notes speak of "the files of the report".
  for (const std::string& file : at.files) {
    const std::vector<std::string>& lines = at.src.lines(file);
    for (std::size_t i = 0; i < lines.size(); ++i)
      if (const auto h = handle_in(lines[i]); h && h->runs == entry->function)
        handles.emplace_back(h->name,
                             file + ":" + std::to_string(i + 1) + ": " + ticked(trimmed(lines[i])));
  }
  // Only a single match identifies the thread. If t1 and t2 both run the same function, the note
  // lists both and the name stays the judge's id.
  if (handles.size() == 1) {
    out.name = ticked(handles[0].first) + "'s thread (" + at.j.name + "'s " + id + ")";
    out.notes.push_back("it runs " + ticked(entry->function) +
                        ", and the files of the report start " + ticked(entry->function) +
                        " in one handle alone: " + handles[0].second);
  } else if (handles.empty()) {
    out.notes.push_back("it runs " + ticked(entry->function) +
                        ", and no handle in the files of the report starts " +
                        ticked(entry->function) +
                        ": which of the program's threads it is cannot be told");
  } else {
    std::string names;
    for (const auto& h : handles) names += (names.empty() ? "" : ", ") + ticked(h.first);
    out.notes.push_back("it runs " + ticked(entry->function) + ", as " + names +
                        " do: which of them it is cannot be told");
  }
  return out;
}

// A mutex by the program's own name: "m" of "std::scoped_lock lock(m);" or
// "std::mutex m;".
std::string mutex_in(const std::string& code) {
  // Tried in this order: a mutex declared, a guard over one, a direct call of lock() or
  // try_lock(). "std::mutex m;", "std::scoped_lock lock(m);" and "m.lock();" all give "m"; a guard
  // over two mutexes gives the first.
  static const std::regex declared(
      R"(\b(?:std::)?(?:recursive_|timed_|shared_)*mutex\s+(\w+)\s*[;{(])");
  static const std::regex guarded(R"(\b(?:scoped_lock|lock_guard|unique_lock|shared_lock))"
                                  R"(\s*(?:<[^>]*>)?\s*\w+\s*[({]\s*(\w+))");
  static const std::regex locked(R"(\b(\w+)\s*(?:\.|->)\s*(?:try_)?lock\s*\()");
  std::smatch m;
  if (std::regex_search(code, m, declared) || std::regex_search(code, m, guarded) ||
      std::regex_search(code, m, locked))
    return m[1].str();
  return {};
}

// Returns the words for the reader and adds to `names` one short name per lock, which locks_held()
// later compares between the two accesses.
std::string held(const reading& at, const report_access& a, std::vector<std::string>& names) {
  if (a.locks.empty()) return "holding no lock";
  std::string out;
  for (const std::string& id : a.locks) {
    std::string one;
    const auto m = std::find_if(at.r.mutexes.begin(), at.r.mutexes.end(),
                                [&](const report_mutex& x) { return x.id == id; });
    std::string why;
    // The report may give no creation for a lock; `m` is then the end iterator and must not be
    // followed.
    const std::optional<own_frame> f =
        m == at.r.mutexes.end() ? std::nullopt : first_own(at, m->created, &why);
    const std::string name = f ? mutex_in(f->text) : "";
    if (!name.empty()) {
      one = ticked(name) + " (" + at.j.name + "'s " + id + ", created or first locked at " +
            place(*f) + ": " + ticked(f->text) + ")";
      names.push_back(ticked(name));
    } else {
      one = at.j.name + "'s " + id + ", whose name in the program cannot be told: ";
      one += m == at.r.mutexes.end() ? "the report does not give its creation"
             : f                     ? place(*f) + " (" + ticked(f->text) + ") names no mutex"
                 : "the report's stack of its creation holds no line of the program's own";
      // A mutex without a known name goes in under the judge's id, so the same one held by both
      // threads is still recognised as common.
      names.push_back(at.j.name + "'s " + id);
    }
    out += (out.empty() ? "holding " : " and ") + one;
  }
  return out;
}

// The thread a location names, as the owner of a stack: "main's", "`t2`'s thread's".
std::string stack_owner(const reading& at, const std::string& who) {
  // Three spellings of the main thread: ThreadSanitizer's, AddressSanitizer's and Helgrind's.
  if (who == "main thread" || who == "T0" || who == "#1") return "main's";
  // An access made up only to ask name_thread(). It has no frames, so beyond the ids of main only
  // the thread's creation can name it. The notes are dropped here.
  report_access a;
  a.thread = who.starts_with("thread ") ? who.substr(7) : who;
  return name_thread(at, a).name + "'s";
}

// Where the heap block of a location was allocated, after a comma; empty where not told.
std::string allocated_at(const reading& at, const report_location& l) {
  // Three results: the program's own line that allocated, the outermost library function if the
  // stack holds no such line, or nothing if the report gives no stack.
  std::string why;
  if (const auto f = first_own(at, l.frames, &why))
    return ", allocated at " + place(*f) + " in " + f->function + ": " + ticked(f->text);
  if (!l.frames.empty())
    return ", allocated inside the standard library (" + short_name(l.frames.back().function) +
           "), not by a line of the program's own";
  return "";
}

// `offset` bytes inside the data symbol `name`, a standard stream told for what it is.
std::string in_symbol(const std::string& offset, const std::string& name) {
  std::string out = offset + " bytes inside " + ticked(name);
  if (name == "std::cout" || name == "std::cerr" || name == "std::clog")
    out +=
        ", the stream object itself: where a stream keeps its state (format flags, width, "
        "precision), apart from the characters in its buffer";
  return out;
}

// Memory on a stack that AddressSanitizer tells: the object the access overflows, where its
// details name one, and the line that declares it.
std::string on_asan_stack(const reading& at, const report_location& l, const std::string& who) {
  std::string out = "on " + stack_owner(at, who) + " stack";
  // "[32, 1056) 'line' (line 39) <== Memory access at offset 1056 overflows this variable"
  static const std::regex object(
      R"(^\[(\d+), (\d+)\) '([^']+)'(?: \(line (\d+)\))? )"
      R"(<== Memory access at offset (\d+) (\w+(?: \w+)?) this variable)");
  for (const std::string& d : l.details)
    if (std::smatch o; std::regex_search(d, o, object)) {
      // Offsets count from the start of the stack frame, and `end` is one past the object. In the
      // example above the object has 1056 - 32 = 1024 bytes, and offset 1056 equals `end`, so it
      // is "just past the end"; offset 1060 would be 4 bytes past it.
      const long begin = std::stol(o[1].str()), end = std::stol(o[2].str()),
                 offset = std::stol(o[5].str());
      out =
          (offset >= end    ? offset == end ? "just past the end of "
                                            : std::to_string(offset - end) + " bytes past the end of "
           : offset < begin ? "before the start of "
                            : "in ") +
          ticked(o[3].str()) + ", an object of " + std::to_string(end - begin) + " bytes " + out;
      // The report gives the object's line without a file, so the file is taken from the first own
      // frame of the location. Without a line number, or without such a frame, the declaration is
      // left out.
      if (const auto f = first_own(at, l.frames); f && o[4].matched) {
        out += " in " + f->function;
        if (const auto text = at.src.line(f->file, std::stoi(o[4].str())))
          out += " (" + f->file + ":" + o[4].str() + ": " + ticked(*text) + ")";
      }
      // Only the first object marked with the access is told.
      break;
    }
  return out;
}

// Where the memory is, in words, as the report's location says.
std::string memory_of(const reading& at) {
  if (at.r.locations.empty()) return {};
  // Only the first location is told. The patterns are tied to the start of the line by "^", and
  // their openings follow the wording of the different judges.
  const report_location& l = at.r.locations.front();
  const std::string& s = l.line;
  std::smatch m;
  static const std::regex stack(R"(^Location is stack of (main thread|thread \w+))");
  static const std::regex heap(R"(^Location is heap block of size (\d+))");
  static const std::regex global(R"(^Location is global '([^']+)')");
  static const std::regex symbol(
      R"(^Address 0x[0-9a-fA-F]+ is (\d+) bytes inside data symbol \"([^\"]+)\")");
  static const std::regex block(
      R"(^Address 0x[0-9a-fA-F]+ is (\d+) bytes inside a block of size (\d+))");
  static const std::regex bss(R"(^Address 0x[0-9a-fA-F]+ is in the (?:BSS|Data) segment of (\S+))");
  static const std::regex hg_stack(R"(^Address 0x[0-9a-fA-F]+ is on thread (#\d+)'s stack)");
  static const std::regex asan_stack(
      R"(^Address 0x[0-9a-fA-F]+ is located in stack of thread (T\d+))");
  static const std::regex asan_heap(
      R"(^0x[0-9a-fA-F]+ is located (\d+) bytes (after|before|inside of) (\d+)-byte region)");
  if (std::regex_search(s, m, stack)) return "on " + stack_owner(at, m[1].str()) + " stack";
  if (std::regex_search(s, m, heap))
    return "in a heap block of " + m[1].str() + " bytes" + allocated_at(at, l);
  // A global is reported by its symbol, so it goes through demangled() to get the name as written
  // in the source.
  if (std::regex_search(s, m, global)) return "in the global " + ticked(demangled(m[1].str()));
  if (std::regex_search(s, m, symbol)) return in_symbol(m[1].str(), demangled(m[2].str()));
  if (std::regex_search(s, m, block))
    return m[1].str() + " bytes inside a heap block of " + m[2].str() + " bytes" +
           allocated_at(at, l);
  if (std::regex_search(s, m, bss)) {
    const std::string lib = m[1].str();
    // Only the file name of the library is kept, without its directories.
    return "in the static data of " + lib.substr(lib.rfind('/') + 1) +
           ", a library's own memory, no object of the program's";
  }
  if (std::regex_search(s, m, hg_stack)) return "on " + stack_owner(at, m[1].str()) + " stack";
  if (std::regex_search(s, m, asan_stack)) return on_asan_stack(at, l, m[1].str());
  if (std::regex_search(s, m, asan_heap))
    return m[1].str() + " bytes " + m[2].str() + " a heap block of " + m[3].str() + " bytes" +
           allocated_at(at, l);
  // A wording that no pattern knows is passed on as it stands rather than lost.
  return "where the report says: " + s;
}

std::string access_words(const report_access& a) {
  std::string kind = a.kind;
  // Without a kind there is nothing to say, and access_lines() then leaves the verb out. A size of
  // 0 means none was told; "write" with size 4 gives "writes 4 bytes".
  if (kind.empty()) return {};
  std::string verb = kind == "read" ? "reads" : kind == "write" ? "writes" : kind;
  return verb + (a.size ? " " + std::to_string(a.size) + (a.size == 1 ? " byte" : " bytes") : "");
}

// `text` in lines of at most 100 columns, the first after `lead`, the rest
// after `more`.
void wrapped(std::vector<std::string>& out, const std::string& lead, const std::string& more,
             const std::string& text) {
  std::string line = lead;
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t next = text.find(' ', at);
    if (next == std::string::npos) next = text.size();
    const std::string word = text.substr(at, next - at);
    // The 1 is for the space before the word: a line of 95 columns still takes a word of 4, but
    // one of 5 starts a new line. The other two tests keep a line with no word yet from being put
    // out, so a word that is too long stands whole on a line of its own.
    if (line.size() + word.size() + 1 > 100 && line.size() > more.size() && line != lead) {
      out.push_back(line);
      line = more;
    }
    // A line that is still just its indent needs no space before its first word.
    line += (line == lead || line == more ? "" : " ") + word;
    at = next + 1;
  }
  out.push_back(line);
}

}  // namespace explaining

namespace explaining {

// The program's own files that the report's accesses and thread creations name.
void note_own_files(reading& at) {
  // Frames that belong to no source are dropped without a reason, since this only collects files.
  // The set keeps each file once, so a handle is not counted twice when name_thread() goes through
  // them.
  auto note = [&](const std::vector<report_frame>& frames) {
    for (const report_frame& f : frames) {
      std::string why;
      if (const std::string file = at.src.own(f.file, why); !file.empty()) at.files.insert(file);
    }
  };
  for (const auto& a : at.r.accesses) note(a.frames);
  for (const auto& t : at.r.threads) note(t.created);
}

// A report of a line, telling no access: what the judge's file says it means.
void meaning_lines(const judge& j, const report& r, std::vector<std::string>& out) {
  // Stops at one meaning: the first text in the order of the judge's file that occurs in some line
  // of the report wins, and later matches are ignored.
  bool meant = false;
  for (const auto& [text, meaning] : j.means)
    for (const std::string& line : r.lines)
      if (count_in(text, line) > 0 && !meant) {
        out.push_back("  " + ticked(line) + ": " + meaning);
        meant = true;
      }
  if (!meant)
    out.push_back("  (" + j.name +
                  "'s file gives no meaning for its words here, and its report tells no access)");
  out.push_back("  It names no thread, line or lock: " + j.name + " writes only that.");
}

// Where in the program's code the access is: its first own frame, or why it cannot be told.
void code_lines(const reading& at, const report_access& a, std::vector<std::string>& out) {
  // Exactly one of four things is told: the own line, or that there is no stack, that its frames
  // carry no names, or that none of them lies in the sources.
  std::string why;
  if (const auto f = first_own(at, a.frames, &why)) {
    out.push_back("    at " + place(*f) + ", in " + f->function + ":");
    out.push_back("        " + f->text);
    if (f->index > 0) {
      // The frame just inside the own one is the function that line called, and frame 0 is where
      // the access took place. With the own frame at index 3, frame 2 is named, "down to" frame 0;
      // at index 1 the two are the same and the second is left out.
      const std::string called = short_name(a.frames[f->index - 1].function);
      const std::string inner = short_name(a.frames[0].function);
      out.push_back(
          "    inside " + (called.empty() ? "a function without a name" : ticked(called)) +
          (f->index > 1 && inner != called && !inner.empty() ? " (down to " + ticked(inner) + ")"
                                                             : "") +
          ", not the program's own code");
    }
  } else if (a.frames.empty()) {
    out.push_back("    (the report gives no stack for it: where in the code cannot be told)");
  } else if (std::all_of(a.frames.begin(), a.frames.end(),
                         [](const report_frame& f) { return f.function.empty(); })) {
    out.push_back(
        "    (none of its frames has a name or a line: where in the code cannot be told)");
  } else {
    out.push_back("    (no frame of its stack is a line of the program's own sources" +
                  (why.empty() ? "" : ": " + why) + "; where in the code cannot be told)");
  }
}

// One of the accesses a thread made: who, what and where, and the locks it held.
struct access_told {
  // Both threads' names and locks are kept, because why_line() needs them after the two accesses
  // have been told.
  thread_named who;
  std::vector<std::string> locks;
};

// The lines of the report's access `i` of the first two.
access_told access_lines(const reading& at, std::size_t i, std::vector<std::string>& out) {
  const report& r = at.r;
  // Two accesses are told as a race and one as a fault of its own; this picks the wording
  // throughout.
  const bool race = r.accesses.size() >= 2;
  const report_access& a = r.accesses[i];
  access_told told{name_thread(at, a), {}};
  std::string lead = !race        ? "The access"
                     : a.previous ? "The " + a.kind + " before it"
                                  : "The " + a.kind;
  // If the report marks neither access as the earlier one, the second gets words of its own, so
  // two writes do not both open with "The write".
  if (race && i == 1 && !a.previous && !r.accesses[0].previous)
    lead = "The other access, a " + a.kind;
  std::string did = access_words(a);
  std::string line = "  " + lead + ": " + told.who.name + (did.empty() ? "" : " " + did);
  if (i == 0 || !race) {
    // The memory is described once, at the first access; the second only refers to the same
    // address.
    if (const std::string where = memory_of(at); !where.empty()) line += ", " + where;
  } else {
    line += " at the same address";
  }
  // UndefinedBehaviorSanitizer's form, which has no kind of access. 17 is the length of ": runtime
  // error: ", so what follows is the judge's message.
  if (a.kind.empty() && a.line.find(": runtime error: ") != std::string::npos)
    line +=
        ", where " + at.j.name + " tells: " + a.line.substr(a.line.find(": runtime error: ") + 17);
  out.push_back(line);
  code_lines(at, a, out);
  // A report that is silent about locks must not be told as "holding no lock", so this line
  // appears only where the report speaks of them.
  if (a.locks_told) out.push_back("    " + held(at, a, told.locks));
  for (const std::string& n : told.who.notes) out.push_back("    (" + n + ")");
  return told;
}

// What the two racing threads held, in words.
std::string locks_held(const judge& j, const report& r, const std::vector<access_told>& told) {
  // Needs two accesses and both entries of `told`; why_line() calls it only then.
  const report_access &a = r.accesses[0], &c = r.accesses[1];
  const std::vector<std::string>&first = told[0].locks, &second = told[1].locks;
  auto list = [](const std::vector<std::string>& n) {
    std::string s;
    for (const std::string& x : n) s += (s.empty() ? "" : " and ") + x;
    return s;
  };
  std::vector<std::string> both;
  for (const std::string& n : first)
    if (std::find(second.begin(), second.end(), n) != second.end()) both.push_back(n);
  // Has to come before the tests for empty lists, as these are empty too when the report says
  // nothing of locks.
  if (!a.locks_told || !c.locks_told) return "the report does not say which locks each held";
  if (first.empty() && second.empty()) return "neither holds a lock";
  if (!both.empty())
    return "both hold " + list(both) + ", yet " + j.name + " found nothing that orders them";
  if (second.empty())
    return told[0].who.name + " holds " + list(first) + " and " + told[1].who.name +
           " holds no lock";
  if (first.empty())
    return told[1].who.name + " holds " + list(second) + " and " + told[0].who.name +
           " holds no lock";
  // What is left: both hold something and have nothing in common.
  return "they hold different mutexes (" + list(first) + ", " + list(second) + ")";
}

// Why what the report tells is a fault: a race, undefined behaviour, or memory out of bounds.
std::string why_line(const judge& j, const report& r, const std::vector<access_told>& told) {
  if (r.accesses.size() >= 2) {
    const report_access &a = r.accesses[0], &c = r.accesses[1];
    // Searches within the kind instead of comparing it whole, so that "atomic write" counts as a
    // write too.
    const bool writes =
        a.kind.find("write") != std::string::npos || c.kind.find("write") != std::string::npos;
    return std::string("  Why it is a data race: two threads' accesses to one memory location, ") +
           (writes ? "at least one a write, " : "") +
           "and nothing orders them: " + locks_held(j, r, told) +
           ", and a mutex orders two accesses only when both threads take it; nor does a "
           "thread's start or a join come between them.";
  }
  if (r.accesses[0].kind.empty()) {
    const std::string& l = r.accesses[0].line;
    const std::size_t at = l.find(": runtime error: ");
    // Takes the text up to the next colon: "runtime error: signed integer overflow: 1 + 2" gives
    // "signed integer overflow". With no further colon the length comes out huge, and substr()
    // takes the rest.
    const std::string what =
        at == std::string::npos ? "" : l.substr(at + 17, l.find(':', at + 17) - at - 17);
    return "  Why it is a fault: the language leaves this undefined" +
           (what.empty() ? "" : " (" + what + ")") +
           ": a program that does it has no meaning from there on, whatever value it goes on "
           "with.";
  }
  // Starts at the colon after the sanitizer's name, so "AddressSanitizer: stack-buffer-overflow on
  // address" leaves ": stack-buffer-overflow" once the end is cut below. A title without these
  // parts gives an empty text, since the minimum keeps substr() from throwing.
  const std::string kind =
      r.title.substr(std::min(r.title.find(": ", r.title.find("Sanitizer")), r.title.size()));
  return "  Why it is a fault: the access is outside the memory the program may use there (" +
         j.name + "'s words" + kind.substr(0, kind.find(" on address")) +
         "), which the language leaves undefined; " + j.name + " stopped the program at it.";
}

std::vector<std::string> lines_of(const judge& j, const report& r, const built_from& b) {
  std::vector<std::string> out;
  const sources src(b);
  reading at{j, r, src, {}};
  const std::string program = b.program.empty() ? "the program" : b.program;
  out.push_back("What " + j.name + "'s report says, in " + program + "'s own names:");
  if (!src.at_hand())
    out.push_back(
        "  (the sources it was built from are not at hand: no line of them can be quoted)");
  // Before any access is told, as name_thread() reads the files collected here.
  note_own_files(at);
  // The return below also protects why_line(), which takes the first access without asking whether
  // there is one.
  if (r.accesses.empty()) {
    meaning_lines(j, r, out);
    return out;
  }
  std::vector<access_told> told;
  // More than two accesses are not told; the race is explained from the first two.
  for (std::size_t i = 0; i < r.accesses.size() && i < 2; ++i)
    told.push_back(access_lines(at, i, out));
  out.push_back(why_line(j, r, told));
  return out;
}

}  // namespace explaining

std::vector<std::string> explain(const judge& j, const report& r, const built_from& b) {
  std::vector<std::string> out;
  // Each line within 100 columns, but a line of code (indented by eight), as it stands.
  for (const std::string& line : explaining::lines_of(j, r, b)) {
    // Measured before wrapping, so a wrapped line keeps its place: one indented by 4 goes on at 6.
    // An empty line has no indent to find and passes through as it is.
    const std::size_t indent = line.find_first_not_of(' ');
    if (line.size() <= 100 || indent == std::string::npos || indent >= 8) {
      out.push_back(line);
      continue;
    }
    const std::string lead(indent, ' ');
    explaining::wrapped(out, lead, lead + "  ", line.substr(indent));
  }
  return out;
}
