/*
 * Turns the fields at the head of a patch into an experiment and pairs it with its judge.
 * read_lesson() runs the whole path: it reads and parses the experiment, finds and reads the
 * judge's file, then checks the two against each other, and stops at the first stage that sets
 * `error`. Within a stage the first fault found is the one kept. An experiment returned with an
 * error may be only partly filled.
 */
#include "experiment.hpp"

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "fields.hpp"

namespace {

// The message for an unknown program in experiment_of() spells these names out again, so a change
// here needs one there.
const char* const programs[] = {"growwatch", "fillwatch", "ticktrio"};

// `text` in double quotes at the start of `rest`, and what follows it.
bool quoted(std::string& rest, std::string& text) {
  // No escapes are known, so the text cannot hold a double quote. `rest` changes only on success,
  // and loses one space after the closing quote: "ready" 2 leaves 2.
  if (rest.empty() || rest.front() != '"') return false;
  const std::size_t close = rest.find('"', 1);
  if (close == std::string::npos) return false;
  text = rest.substr(1, close - 1);
  rest = rest.substr(close + 1);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return true;
}

bool whole_number(const std::string& text, std::size_t& n) {
  // Nine digits at most keep the value at 999999999 or below, which std::stoul can hold even where
  // unsigned long has 32 bits. Signs and blanks are refused, though std::stoul would take them.
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    return false;
  n = std::stoul(text);
  return true;
}

// One condition: one processor; new threads idle [after "TEXT"]; name of N
// characters; output to PATH.
bool add_condition(experiment& e, const std::string& line) {
  if (line == "one processor") {
    e.one_processor = true;
  } else if (line == "new threads idle") {
    // Empty but set: the condition holds from the start, unlike an optional without a value, which
    // means no condition.
    e.idle_new_after = "";
  } else if (line.starts_with("new threads idle after ")) {
    // 23 is the length of "new threads idle after ". Nothing may follow the closing quote.
    std::string rest = line.substr(23), text;
    if (!quoted(rest, text) || !rest.empty()) return false;
    e.idle_new_after = text;
  } else if (line.size() > 19 && line.starts_with("name of ") && line.ends_with(" characters")) {
    // 8 characters stand before the number and 11 after it, 19 in all: "name of 20 characters" has
    // 21, which leaves the two digits.
    return whole_number(line.substr(8, line.size() - 19), e.name_length) && e.name_length > 0;
  } else if (line.starts_with("output to /")) {
    // Cut after "output to ", so the path keeps its leading slash; a relative path matches no
    // branch.
    e.output_to = line.substr(10);
  } else {
    return false;
  }
  return true;
}

// The condition that `line` may have meant, by its first words.
std::string near_condition(const std::string& line) {
  const std::vector<std::string> heads = {"one processor", "new threads idle", "name of",
                                          "output to"};
  for (const std::string& head : heads) {
    // Compares as many words of the line as the head has, so that what follows them does not spoil
    // the likeness. For "name off 12 characters" and "name of" the spaces found are at 4 and 8,
    // and "name off" is compared. A line with fewer words is compared whole.
    const std::size_t words =
        static_cast<std::size_t>(std::count(head.begin(), head.end(), ' ')) + 1;
    std::size_t end = 0;
    for (std::size_t w = 0; w < words && end != std::string::npos; ++w)
      end = line.find(' ', end + (w > 0));
    if (const std::string hint = nearest(line.substr(0, end), {head}); !hint.empty()) return hint;
  }
  return "";
}

}  // namespace

// The first word picks the kind and the rest is checked as its arguments. `error` is written only
// on a fault and never cleared, so the caller must pass it empty.
step step_of(const std::string& line, std::string& error) {
  step s;
  const std::size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  bool good = true;
  if (word == "output" || word == "error") {
    s.what = word == "output" ? step::kind::output : step::kind::error;
    good = quoted(rest, s.text) && !s.text.empty() && (rest.empty() || whole_number(rest, s.count));
  } else if (word == "join") {
    s.what = step::kind::join;
    good = rest.empty();
  } else if (word == "lines") {
    s.what = step::kind::lines;
    good = whole_number(rest, s.count);
  } else if (word == "end") {
    s.what = step::kind::end;
    std::size_t status = 0;
    // An exit status has eight bits, so nothing above 255 could ever be seen. A bare "end" leaves
    // the status unset.
    good = rest.empty() || (whole_number(rest, status) && status <= 255);
    if (!rest.empty()) s.status = static_cast<int>(status);
  } else {
    good = false;
  }
  if (!good)
    error = "not a step (output \"TEXT\" [N], error \"TEXT\" [N], join, lines N, end [STATUS]): " +
            line + nearest(word, {"output", "error", "join", "lines", "end"});
  return s;
}

std::vector<step> steps(std::initializer_list<std::string> lines) {
  std::vector<step> out;
  for (const std::string& line : lines) {
    std::string error;
    out.push_back(step_of(line, error));
    if (!error.empty()) throw std::invalid_argument(error);
  }
  return out;
}

experiment read_experiment(const std::string& path, std::string& error) {
  const std::string text = read_text(path, error);
  if (!error.empty()) {
    // Even when the file cannot be read, the caller gets the experiment's name.
    experiment e;
    e.name = std::filesystem::path(path).stem().string();
    return e;
  }
  return experiment_of(path, text, error);
}

experiment experiment_of(const std::string& path, std::string_view text, std::string& error) {
  experiment e;
  e.name = std::filesystem::path(path).stem().string();
  // The lesson: the "# " lines it starts with, up to a line of another kind.
  for (std::string_view rest = text; rest.starts_with("# ");) {
    const std::string_view line = rest.substr(0, rest.find('\n'));
    if (!e.lesson.empty()) e.lesson += ' ';
    e.lesson.append(line.substr(2));
    // The last line may have no newline; the minimum then keeps the cut from going past the end,
    // which a string_view does not allow.
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
  }
  const fields f(text,
                 {"judge", "program", "takes out", "tells", "need", "event", "until", "says",
                  "condition", "env"},
                 {"judge", "program", "takes out", "tells", "need", "event"});
  // Keeps the first fault only, so the checks below can all run without one hiding an earlier one.
  const auto wrong = [&](const field_line& at, const std::string& why) {
    if (error.empty()) error = path + ":" + std::to_string(at.line) + ": " + at.key + ": " + why;
  };
  if (!f.error().empty()) error = path + ":" + f.error();
  for (const char* key :
       {"judge", "program", "takes out", "tells", "need", "event", "until", "says"})
    if (!f.has(key) && error.empty()) error = path + ": no \"" + key + "\" field";
  // Must come before the calls of front() below: they need each of these fields to have a line.
  // "condition" and "env" may be missing and are only looped over.
  if (!error.empty()) return e;
  e.judge = f.first("judge");
  e.judge_line = f.of("judge").front().line;
  e.program = f.first("program");
  e.takes_out = f.first("takes out");
  e.tells = f.first("tells");
  e.event = f.first("event");
  e.says = f.all("says");
  e.says_line = f.of("says").front().line;
  e.env = f.all("env");
  const field_line program = f.of("program").front();
  if (std::find(std::begin(programs), std::end(programs), e.program) == std::end(programs))
    wrong(program, "not one of growwatch, fillwatch, ticktrio: " + e.program +
                       nearest(e.program, {std::begin(programs), std::end(programs)}));
  const field_line need = f.of("need").front();
  // The four characters of " MiB" are cut off first: "4608 MiB" gives 4608. Zero is refused too.
  if (!need.value.ends_with(" MiB") ||
      !whole_number(need.value.substr(0, need.value.size() - 4), e.need_mib) || e.need_mib == 0)
    wrong(need, "not a number of MiB (\"4608 MiB\"): " + need.value);
  for (const field_line& line : f.of("until")) {
    std::string why;
    e.until.push_back(step_of(line.value, why));
    if (!why.empty()) wrong(line, why);
  }
  for (const field_line& line : f.of("condition"))
    if (!add_condition(e, line.value))
      wrong(line,
            "not one it knows (one processor; new threads idle [after \"TEXT\"]; name of N "
            "characters; "
            "output to PATH): " +
                line.value + near_condition(line.value));
  // front() is reached only if an "=" was found, so the value is not empty there.
  for (const field_line& variable : f.of("env"))
    if (variable.value.find('=') == std::string::npos || variable.value.front() == '=')
      wrong(variable, "not NAME=value: " + variable.value);
  for (const field_line& word : f.of("says"))
    if (word.value.empty() || word.value == "^")
      wrong(word, "an empty text, which any report holds");
  return e;
}

lesson read_lesson(const std::string& path, const std::string& judges, std::string& error) {
  lesson l;
  l.e = read_experiment(path, error);
  if (!error.empty()) return l;
  l.judge_file = judges + "/" + l.e.judge;
  // Receives the error of a file that is not there, so that the test gives false instead of
  // throwing.
  std::error_code not_there;
  if (l.e.judge.find('/') != std::string::npos ||
      !std::filesystem::is_regular_file(l.judge_file, not_there)) {
    // The files without an extension serve as candidates for the hint. If the directory itself
    // cannot be listed, that is told instead, since the experiment's line is then not what is
    // wrong.
    std::vector<std::string> known;
    std::error_code failed;
    for (std::filesystem::directory_iterator entry(judges, failed), end; !failed && entry != end;
         entry.increment(failed))
      if (entry->path().extension().empty()) known.push_back(entry->path().filename().string());
    if (failed)
      error = judges + ": the judges' directory cannot be read: " + failed.message();
    else
      error = path + ":" + std::to_string(l.e.judge_line) + ": judge: no judge " + l.judge_file +
              nearest(l.e.judge, known);
    return l;
  }
  l.j = read_judge(l.judge_file, error);
  if (error.empty()) error = fault_beside(path, l.e, l.j);
  return l;
}

// A judge whose file gives nothing in speaks.any is not checked. The lambda takes each text by
// value, so removing the "^" leaves e.says as it was.
std::string fault_beside(const std::string& path, const experiment& e, const judge& j) {
  // A report in which the judge spoke holds what it speaks with: where
  // no "says" holds that, no report could hold them all.
  if (!j.speaks.any.empty() && std::none_of(e.says.begin(), e.says.end(), [&](std::string word) {
        if (word.starts_with('^')) word.erase(0, 1);
        return j.speaks.in(word);
      }))
    return path + ":" + std::to_string(e.says_line) + ": says: none of them holds what " + j.name +
           " writes when it speaks (" + j.speaks.any.front() +
           ", ...), so no report of it could hold them";
  return {};
}
