/*
 * Prepares and runs the tests' child programs under the configured emulator and judge, and
 * searches their error output for sanitizer reports. Judges are read by name through one cache,
 * which the option builders and the report checks share. big_table_child only fills in options;
 * run_child adds the judge's own environment when they are run.
 */
#include "child.hpp"

#include <map>
#include <stdexcept>

namespace {

// Empty items are kept: "a||b" gives "a", "" and "b", and an empty list gives one empty item.
std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items{""};
  for (char c : list) {
    if (c == '|')
      items.emplace_back();
    else
      items.back() += c;
  }
  return items;
}

}  // namespace

const judge& judge_named(const char* name) {
  // Map nodes stay in place, so references given out remain valid as judges are added. A failed
  // read throws before anything is stored.
  static std::map<std::string, judge> read;
  auto at = read.find(name);
  if (at == read.end()) {
    std::string error;
    judge j = read_judge(std::string(DEMOS_JUDGES_DIR) + "/" + name, error);
    if (!error.empty()) throw std::runtime_error(error);
    at = read.emplace(name, std::move(j)).first;
  }
  return at->second;
}

child_result run_child(const child_options& options) {
  child_options o = options;
  if (emulated_build()) o.emulator = split_list(DEMOS_EMULATOR);
  // The size counts the terminating null, so 1 means that no judge is named.
  if (sizeof(DEMOS_JUDGE) > 1) {
    const judge& j = judge_named(DEMOS_JUDGE);
    o.env.insert(o.env.begin(), j.env.begin(), j.env.end());
    o.joined.insert(o.joined.end(), j.option_variables.begin(), j.option_variables.end());
  }
  return run_to_event(o);
}

child_options big_table_child(std::string program) {
  child_options o({std::move(program)});
  o.deadline = std::chrono::seconds(sanitized_build() ? 300 : 60);
  o.max_rss = std::size_t{big_table_need()};
  if (sizeof(DEMOS_JUDGE) > 1) {
    const judge& j = judge_named(DEMOS_JUDGE);
    if (const std::string bound = memory_bound(j, BIG_TABLE_MIB); !bound.empty())
      o.env.push_back(bound);
#ifdef DEMOS_JUDGE_PRELOAD
    if (!j.preload.empty()) o.env.push_back("LD_PRELOAD=" DEMOS_JUDGE_PRELOAD);
#endif
  }
  return o;
}

// Widened before the shift, since 4096 MiB is already 2^32 bytes.
std::uint64_t big_table_need() { return std::uint64_t{BIG_TABLE_MIB} << 20; }

const std::vector<std::string>& linked_judges() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> linked;
    for (const std::string& name : judge_names(DEMOS_JUDGES_DIR))
      if (!judge_named(name.c_str()).links.empty()) linked.push_back(name);
    return linked;
  }();
  return names;
}

bool has_sanitizer_report(const std::string& err) {
  for (const std::string& name : linked_judges()) {
    const judge& j = judge_named(name.c_str());
    if (spoke(j, err) || !runtime_failure(j, err).empty()) return true;
  }
  return false;
}

std::string sanitizer_runtime_failure(const std::string& err) {
  for (const std::string& name : linked_judges())
    if (std::string why = runtime_failure(judge_named(name.c_str()), err); !why.empty()) return why;
  return "";
}

// Drops an unfinished last line: "a\nbc" gives "a\n", and text without a newline gives "".
std::string whole_lines(const std::string& out) {
  const auto end = out.rfind('\n');
  return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}
