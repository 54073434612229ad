#include "experiment.hpp"

#include <filesystem>
#include <sstream>

#include "fields.hpp"

namespace {

// `text` in double quotes at the start of `rest`, and what follows it.
bool quoted(std::string& rest, std::string& text) {
  if (rest.empty() || rest.front() != '"') return false;
  const std::size_t close = rest.find('"', 1);
  if (close == std::string::npos) return false;
  text = rest.substr(1, close - 1);
  rest = rest.substr(close + 1);
  if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  return true;
}

bool whole_number(const std::string& text, std::size_t& n) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9) return false;
  n = std::stoul(text);
  return true;
}

// One step of the event: output "TEXT" [N], error "TEXT" [N], join,
// lines N, end [STATUS].
std::optional<step> step_of(const std::string& line) {
  step s;
  const std::size_t space = line.find(' ');
  const std::string word = line.substr(0, space);
  std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
  if (word == "output" || word == "error") {
    s.what = word == "output" ? step::kind::output : step::kind::error;
    if (!quoted(rest, s.text)) return std::nullopt;
    if (!rest.empty() && !whole_number(rest, s.count)) return std::nullopt;
  } else if (word == "join" && rest.empty()) {
    s.what = step::kind::join;
  } else if (word == "lines") {
    s.what = step::kind::lines;
    if (!whole_number(rest, s.count)) return std::nullopt;
  } else if (word == "end") {
    s.what = step::kind::end;
    std::size_t status = 0;
    if (!rest.empty()) {
      if (!whole_number(rest, status) || status > 255) return std::nullopt;
      s.status = static_cast<int>(status);
    }
  } else {
    return std::nullopt;
  }
  return s;
}

// One condition: one processor; new threads idle [after "TEXT"]; name of N
// characters; output to PATH.
bool add_condition(experiment& e, const std::string& line) {
  if (line == "one processor") {
    e.one_processor = true;
  } else if (line == "new threads idle") {
    e.idle_new_after = "";
  } else if (line.starts_with("new threads idle after ")) {
    std::string rest = line.substr(23), text;
    if (!quoted(rest, text) || !rest.empty()) return false;
    e.idle_new_after = text;
  } else if (line.starts_with("name of ") && line.ends_with(" characters")) {
    return whole_number(line.substr(8, line.size() - 8 - 11), e.name_length) && e.name_length > 0;
  } else if (line.starts_with("output to /")) {
    e.output_to = line.substr(10);
  } else {
    return false;
  }
  return true;
}

}  // namespace

experiment read_experiment(const std::string& path, std::string& error) {
  experiment e;
  e.name = std::filesystem::path(path).stem().string();
  const std::string text = read_file(path);
  if (text.empty()) {
    error = path + ": no such experiment, or it cannot be read";
    return e;
  }
  const fields f(text);
  const auto wrong = [&](const std::string& why) {
    if (error.empty()) error = path + ": " + why;
  };
  if (!f.error().empty()) wrong(f.error());
  for (const char* key : {"judge", "program", "takes out", "tells", "need", "event", "until", "says"})
    if (!f.has(key)) wrong(std::string("no \"") + key + "\" field");
  e.judge = f.first("judge");
  e.program = f.first("program");
  e.takes_out = f.first("takes out");
  e.tells = f.first("tells");
  e.event = f.first("event");
  e.says = f.all("says");
  const std::string need = f.first("need");
  std::size_t mib = 0;
  if (!need.ends_with(" MiB") || !whole_number(need.substr(0, need.size() - 4), mib) || mib == 0)
    wrong("need: not a number of MiB (\"4608 MiB\"): " + need);
  e.need_mib = mib;
  for (const std::string& line : f.all("until")) {
    if (auto s = step_of(line))
      e.until.push_back(*s);
    else
      wrong("until: not a step (output \"TEXT\" [N], error \"TEXT\" [N], join, lines N, end [STATUS]): " + line);
  }
  for (const std::string& line : f.all("condition"))
    if (!add_condition(e, line))
      wrong("condition: not one it knows (one processor; new threads idle [after \"TEXT\"]; name of "
            "N characters; output to PATH): " + line);
  e.env = f.all("env");
  for (const std::string& variable : e.env)
    if (variable.find('=') == std::string::npos || variable.front() == '=') wrong("env: not NAME=value: " + variable);
  for (const std::string& word : e.says)
    if (word.empty()) wrong("says: an empty word, which any report holds");
  return e;
}
