#include "judge.hpp"

#include <sys/utsname.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <utility>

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

// The tools that name a runtime's frames, by the name a judge's
// `symbolizer` gives: LLVM's sanitizer runtimes (clang's) name a frame only
// through llvm-symbolizer, which they look for on PATH, while g++'s name
// frames themselves; so a run hands the runtime the compiler's own, where
// the compiler has one, through the runtime's option (half.cpp).
struct frame_namer {
  const char *tool, *package, *option;
};
const frame_namer frame_namers[] = {{"llvm-symbolizer", "llvm", "external_symbolizer_path"}};

// How a value of a judge's field goes into the judge: empty if it is right,
// else why not. `dir` is the directory of the judge's file.
using value_reader = std::string (*)(judge& j, const std::string& value, const std::string& dir);

// A key of a judge's file: whether it may come on several lines, how each
// value is read and where it goes, and, for a key the judge cannot do
// without, whether the judge as read lacks it, and why that is wrong.
struct judge_key {
  const char* key;
  bool many = false;
  value_reader read = nullptr;
  bool (*lacking)(const judge&) = nullptr;
  const char* why_lacking = "";
};

std::string& judge_place(judge& j, std::string judge::*m) { return j.*m; }
std::uint64_t& judge_place(judge& j, std::uint64_t judge::*m) { return j.*m; }
texts& judge_place(judge& j, texts judge::*m) { return j.*m; }
texts& judge_place(judge& j, texts judge::excerpt_rules::*m) { return j.excerpt.*m; }
std::size_t& judge_place(judge& j, std::size_t judge::excerpt_rules::*m) { return j.excerpt.*m; }
int& judge_place(judge& j, int judge::*m) { return j.*m; }

template <auto member>
std::string as_text(judge& j, const std::string& value, const std::string&) {
  judge_place(j, member) = value;
  return "";
}

// One of the texts (judge.hpp) that the judge writes or that cut its report.
template <auto member>
std::string as_texts(judge& j, const std::string& value, const std::string&) {
  if (value.empty() || value == "^" || value.find_first_not_of("*^") == std::string::npos)
    return "a text that any line holds: " + value;
  judge_place(j, member).any.push_back(value);
  return "";
}

// A count, or with `mib` a size given as "4608 MiB".
template <auto member, bool mib = false>
std::string as_number(judge& j, const std::string& value, const std::string&) {
  std::string v = value;
  if (mib && v.ends_with(" MiB")) v.resize(v.size() - 4);
  if (v.empty() || v.find_first_not_of("0123456789") != std::string::npos || v.size() > 9)
    return std::string("not a number") + (mib ? " of MiB (\"4608 MiB\")" : "") + ": " + value;
  judge_place(j, member) = std::stoull(v);
  return "";
}

template <auto member>
std::string as_signal(judge& j, const std::string& value, const std::string&) {
  return (judge_place(j, member) = signal_named(value))
             ? ""
             : "a signal it does not know (INT, TERM, KILL, ABRT): " + value;
}

bool is_variable_name(const std::string& name) {
  return !name.empty() &&
         name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789") == std::string::npos;
}

std::string build_settings(judge& j, const std::string& value, const std::string&) {
  j.build = words(value);
  for (const std::string& setting : j.build)
    if (const std::size_t eq = setting.find('=');
        eq == 0 || eq == std::string::npos ||
        setting.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZ_") < eq)
      return "not NAME=VALUE: " + setting;
  return "";
}

std::string tool_and_package(judge& j, const std::string& value, const std::string&) {
  const std::vector<std::string> w = words(value);
  if (w.size() != 2) return "not \"TOOL PACKAGE\": " + value;
  j.tools.emplace_back(w[0], w[1]);
  return "";
}

// {machine}: this machine's processor, as uname -m gives it; {judges}: the
// directory of the judge's file.
std::string run_words(judge& j, const std::string& value, const std::string& dir) {
  for (std::string w : words(value)) {
    if (w == "{machine}") w = machine();
    for (std::size_t at = 0; (at = w.find("{judges}", at)) != std::string::npos; at += dir.size())
      w.replace(at, 8, dir);
    j.run.push_back(w);
  }
  return "";
}

std::string env_variable(judge& j, const std::string& value, const std::string&) {
  if (value.find('=') == std::string::npos || value.front() == '=')
    return "not NAME=value: " + value;
  j.env.push_back(value);
  return "";
}

std::string variable_names(judge& j, const std::string& value, const std::string&) {
  j.option_variables = words(value);
  for (const std::string& name : j.option_variables)
    if (!is_variable_name(name)) return "not a variable's name: " + name;
  return "";
}

std::string memory_option(judge& j, const std::string& value, const std::string&) {
  const std::vector<std::string> w = words(value);
  if (w.size() != 3 || w[2].find_first_not_of("0123456789") != std::string::npos || w[2].size() > 6)
    return "not \"VARIABLE option MiB\": " + value;
  if (std::find(j.option_variables.begin(), j.option_variables.end(), w[0]) ==
      j.option_variables.end())
    return w[0] +
           " is not among its \"option variables\", so its bound would replace the options given";
  j.memory_variable = w[0], j.memory_option = w[1], j.below_need_mib = std::stoull(w[2]);
  return "";
}

std::string positive_control(judge& j, const std::string& value, const std::string&) {
  const std::size_t space = value.find(' ');
  const std::string program = value.substr(0, space);
  if (space == std::string::npos ||
      program.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_") != std::string::npos ||
      value.find_first_not_of(' ', space) == std::string::npos)
    return "not \"PROGRAM TEXT\": " + value;
  j.controls.push_back({program, value.substr(value.find_first_not_of(' ', space))});
  return "";
}

std::string yes_or_no(judge& j, const std::string& value, const std::string&) {
  if (value != "yes" && value != "no") return "neither yes nor no: " + value;
  j.halts = value == "yes";
  return "";
}

std::string frame_namer_named(judge& j, const std::string& value, const std::string&) {
  for (const frame_namer& n : frame_namers)
    if (value == n.tool) {
      j.symbolizer = n.tool, j.symbolizer_package = n.package, j.symbolizer_option = n.option;
      return "";
    }
  std::string known;
  for (const frame_namer& n : frame_namers)
    known += (known.empty() ? "" : ", ") + std::string(n.tool);
  return "a tool it does not know to name frames with (" + known + "): " + value;
}

// "TEXT -> MEANING": what a line of the report that holds TEXT means.
std::string meaning(judge& j, const std::string& value, const std::string&) {
  const std::size_t arrow = value.find(" -> ");
  if (arrow == 0 || arrow == std::string::npos || arrow + 4 == value.size())
    return "not \"TEXT -> MEANING\": " + value;
  j.means.emplace_back(value.substr(0, arrow), value.substr(arrow + 4));
  return "";
}

constexpr bool key_once = false, key_many = true;

// The keys of a judge's file, each read here alone, in this order (a row
// may look at what a row above it read); the first thing found wrong is
// told.
const judge_key judge_keys[] = {
    {"name", key_once, as_text<&judge::name>, [](const judge& j) { return j.name.empty(); }},
    {"build", key_once, build_settings},
    {"links", key_once, as_text<&judge::links>},
    {"runtime", key_once, as_text<&judge::runtime>},
    {"tool", key_many, tool_and_package},
    {"run", key_once, run_words},
    {"env", key_many, env_variable},
    {"option variables", key_once, variable_names},
    {"memory option", key_once, memory_option},
    {"preload", key_once, as_text<&judge::preload>},
    {"table", key_once, as_number<&judge::table_mib, true>},
    {"control", key_many, positive_control},
    {"halts", key_once, yes_or_no},
    {"stop", key_once, as_signal<&judge::stop_signal>},
    {"symbolizer", key_once, frame_namer_named},
    {"speaks by signal", key_once, as_signal<&judge::speaks_by_signal>},
    {"speaks", key_many, as_texts<&judge::speaks>,
     [](const judge& j) {
       return j.speaks.any.empty() && j.speaks_by_signal == 0 && j.counts.empty();
     },
     ": it would never be heard"},
    {"fails", key_many, as_texts<&judge::fails>},
    {"crash", key_many, as_texts<&judge::crash>},
    {"counts", key_once, as_text<&judge::counts>},
    {"means", key_many, meaning},
    {"excerpt strips", key_many, as_texts<&judge::excerpt_rules::strips>},
    {"excerpt from", key_many, as_texts<&judge::excerpt_rules::from>},
    {"excerpt keeps", key_many, as_texts<&judge::excerpt_rules::keeps>},
    {"excerpt frame", key_many, as_texts<&judge::excerpt_rules::frame>},
    {"excerpt frames", key_once, as_number<&judge::excerpt_rules::frames>},
    {"excerpt to", key_many, as_texts<&judge::excerpt_rules::to>},
    {"excerpt summary", key_many, as_texts<&judge::excerpt_rules::summary>},
    {"excerpt output", key_once, as_number<&judge::excerpt_rules::output_lines>},
};

// The fields of `text` with the table's keys, those that come once given
// once; a key that may come many times stands there as "", which no line's
// key is.
template <std::size_t... k>
fields judge_fields(std::string_view text, std::index_sequence<k...>) {
  return fields(text, {judge_keys[k].key...}, {(judge_keys[k].many ? "" : judge_keys[k].key)...});
}

}  // namespace

judge read_judge(const std::string& path, std::string& error) {
  const std::string text = read_text(path, error);
  return error.empty() ? judge_of(path, text, error) : judge{};
}

judge judge_of(const std::string& path, std::string_view text, std::string& error) {
  judge j;
  const fields f = judge_fields(text, std::make_index_sequence<std::size(judge_keys)>());
  if (!f.error().empty()) {
    error = path + ":" + f.error();
    return j;
  }
  const std::size_t slash = path.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
  for (const judge_key& k : judge_keys)
    for (const field_line& line : f.of(k.key))
      if (const std::string why = k.read(j, line.value, dir); !why.empty() && error.empty())
        error = path + ":" + std::to_string(line.line) + ": " + k.key + ": " + why;
  for (const judge_key& k : judge_keys)
    if (k.lacking && k.lacking(j) && error.empty())
      error = path + ": no \"" + k.key + "\" field" + k.why_lacking;
  return j;
}

std::vector<std::string> judge_names(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code failed, unread;
  for (std::filesystem::directory_iterator entry(dir, failed), end; !failed && entry != end;
       entry.increment(failed))
    if (entry->path().extension().empty() && entry->is_regular_file(unread))
      names.push_back(entry->path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> packages_of(const judge& j) {
  std::vector<std::string> out;
  for (const auto& [tool, package] : j.tools) out.push_back(package);
  for (const std::string& w : words(j.runtime))
    if (w != "and") out.push_back(w);
  if (!j.symbolizer_package.empty()) out.push_back(j.symbolizer_package);
  return out;
}

void clear_callers_options(const judge& j) {
  for (const std::string& name : j.option_variables) unsetenv(name.c_str());
}

std::string memory_bound(const judge& j, std::uint64_t need_mib) {
  if (j.memory_variable.empty() || need_mib <= j.below_need_mib) return {};
  return j.memory_variable + "=" + j.memory_option + "=" +
         std::to_string(need_mib - j.below_need_mib);
}
