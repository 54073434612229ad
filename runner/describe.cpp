/*
 * Prints what the given files hold once they are read and checked, as sentences, as rows of a
 * table or as CMake commands. describe() takes the paths in turn: one ending in .patch is read
 * together with its judge, any other as a judge's file, and the result goes to the writer for the
 * chosen form. Results go to standard output and faults to standard error; a wrong file does not
 * stop the ones after it but changes the status returned.
 */
#include "describe.hpp"

#include <cstdio>
#include <functional>
#include <iostream>

#include "experiment.hpp"
#include "judge.hpp"
#include "shown.hpp"
#include "status.hpp"

namespace {

// Between single quotes the shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. An empty
// text gives '' and so still counts as a word.
std::string sh_quoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'')
      out.append("'\\''");
    else
      out.push_back(c);
  }
  out.push_back('\'');
  return out;
}

// A bracket argument: CMake expands no variables or escapes in it and does not split it at
// semicolons. The text must not hold "]==]" itself, which would end it early.
std::string cmake_quoted(const std::string& text) { return "[==[" + text + "]==]"; }

std::string joined(const std::vector<std::string>& words,
                   const std::function<std::string(const std::string&)>& q) {
  std::string out;
  for (const std::string& w : words) {
    // An empty `out` stands for "no word yet". That works because both quoting functions return at
    // least their quotes, even for an empty word.
    if (!out.empty()) out.push_back(' ');
    out.append(q(w));
  }
  return out;
}

// One row of the experiments' table.
std::string row(const std::string& name, const std::string& judge, const std::string& program,
                const std::string& mib, const std::string& takes_out) {
  char line[512];
  // The widths are minimums, so a long name pushes the columns after it to the right. The buffer
  // cuts these four at 511 characters together; `takes_out` is added outside it and is never cut.
  std::snprintf(line, sizeof line, "%-16s %-22s %-9s %-8s ", name.c_str(), judge.c_str(),
                program.c_str(), mib.c_str());
  return line + takes_out + "\n";
}

bool is_experiment(const std::string& path) { return path.ends_with(".patch"); }

// What a step waits for, in words.
std::string step_words(const step& s) {
  std::string times;
  if (s.count != 1) times.append(" ").append(std::to_string(s.count)).append(" times");
  switch (s.what) {
    case step::kind::output:
      return "standard output holds \"" + s.text + "\"" + times;
    case step::kind::error:
      return "standard error holds \"" + s.text + "\"" + times;
    case step::kind::join:
      return "the main thread waits in a join";
    case step::kind::lines:
      return std::to_string(s.count) + " more whole lines of output";
    case step::kind::end:
      return s.status ? "it ends with status " + std::to_string(*s.status) : "it ends by itself";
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
            << "  need: " << e.need_mib
            << " MiB, free before the build; the program is ended past it\n"
            << "  event: " << e.event << "\n";
  for (const step& s : e.until) std::cout << "  until: " << step_words(s) << "\n";
  for (const std::string& w : e.says)
    std::cout << "  says: a line of the report holds \"" << w << "\"\n";
  if (e.one_processor) std::cout << "  condition: on one processor\n";
  // Three cases: no value means no such condition, an empty text means from the start, and any
  // other text means once the output holds it.
  if (e.idle_new_after) {
    std::cout << "  condition: new threads at the idle priority while main runs";
    if (!e.idle_new_after->empty())
      std::cout << ", once standard output holds \"" << *e.idle_new_after << "\"";
    std::cout << "\n";
  }
  if (e.name_length)
    std::cout << "  condition: started under a name of " << e.name_length << " characters\n";
  if (!e.output_to.empty()) std::cout << "  condition: standard output to " << e.output_to << "\n";
  for (const std::string& v : e.env) std::cout << "  env: " << v << ", beside the judge's\n";
}

// try's statuses and its bound, for the tests that run it.
void try_for_cmake() {
  for (const status_entry& s : status_table)
    std::cout << "set(try_status_" << s.name << " " << s.code << ")\n";
  std::cout << "set(try_bound_seconds " << try_bound_seconds << ")\nset(try_test_timeout_seconds "
            << try_test_timeout_seconds << ")\n";
}

void describe_for_cmake(const lesson& l) {
  // The name becomes part of the variable names, as in experiment_NAME_judge, and goes into the
  // list `experiments`, through which CMake code can find them all.
  const std::string v = "experiment_" + l.e.name + "_";
  std::cout << "list(APPEND experiments " << cmake_quoted(l.e.name) << ")\nset(" << v << "judge "
            << cmake_quoted(l.e.judge) << ")\nset(" << v << "program " << cmake_quoted(l.e.program)
            << ")\nset(" << v << "need_mib " << l.e.need_mib << ")\n";
}

// Any form but cmake gets the words, so a judge's file given for the table is told in words too.
void describe_judge(const judge& j, described_as as) {
  if (as == described_as::cmake) {
    // Each word is quoted by itself, so set() receives several arguments and the variable becomes
    // a list.
    std::cout << "set(judge_build " << joined(j.build, cmake_quoted) << ")\nset(judge_run "
              << joined(j.run, cmake_quoted) << ")\nset(judge_preload " << cmake_quoted(j.preload)
              << ")\nset(judge_table_mib " << j.table_mib << ")\nset(judge_controls";
    for (const judge::control& c : j.controls) std::cout << " " << cmake_quoted(c.program);
    std::cout << ")\nset(judge_tools";
    // Tool and package alternate in one flat list, so whoever reads it must step by two.
    for (const auto& [tool, package] : j.tools)
      std::cout << " " << cmake_quoted(tool) << " " << cmake_quoted(package);
    std::cout << ")\n";
  } else {
    std::cout << j.name << ": read and checked\n  build: " << joined(j.build, sh_quoted)
              << "\n  run: " << joined(j.run, sh_quoted) << "\n";
  }
}

}  // namespace

int describe(const std::vector<std::string>& files, const std::string& judges, described_as as) {
  int status = 0;
  if (as == described_as::table)
    std::cout << row("experiment", "judge", "program", "MiB", "what it takes out");
  if (as == described_as::cmake) try_for_cmake();
  for (const std::string& path : files) {
    // Fresh for each file, so one file's fault does not mark the next. The empty branch below only
    // keeps a faulty experiment from being printed; its error is told at the end of the round.
    std::string error;
    if (!is_experiment(path)) {
      const judge j = read_judge(path, error);
      if (error.empty()) describe_judge(j, as);
    } else if (const lesson l = read_lesson(path, judges, error); !error.empty()) {
    } else if (as == described_as::table) {
      std::cout << row(l.e.name, l.j.name, l.e.program, std::to_string(l.e.need_mib),
                       l.e.takes_out);
    } else if (as == described_as::cmake) {
      describe_for_cmake(l);
    } else {
      describe_in_words(path, l);
    }
    if (!error.empty()) {
      // Flushed first, so that where both streams go to one place the error follows the output
      // before it.
      std::cout.flush();
      std::cerr << me() << ": " << shown(error) << "\n";
      status = usage_wrong;
    }
  }
  // Output that could not be written outweighs the rest: it gives 1 even where a file was wrong.
  return std::cout.flush() ? status : 1;
}
