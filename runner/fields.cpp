#include "fields.hpp"

#include <fstream>
#include <iterator>

namespace {

bool is_key(std::string_view key) {
  if (key.empty() || key.front() == ' ' || key.back() == ' ') return false;
  for (char c : key)
    if (!(c >= 'a' && c <= 'z') && c != ' ') return false;
  return true;
}

}  // namespace

fields::fields(std::string_view text) {
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.starts_with("diff --git ")) return;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || !is_key(line.substr(0, colon))) {
      if (error_.empty())
        error_ = "line " + std::to_string(number) + " is neither a field (\"key: value\") nor a \"#\" line: " +
                 std::string(line.substr(0, 80));
      continue;
    }
    lines_.emplace_back(line.substr(0, colon), line.substr(colon + 2));
  }
}

std::string fields::first(std::string_view key) const {
  for (const auto& [k, v] : lines_)
    if (k == key) return v;
  return {};
}

std::vector<std::string> fields::all(std::string_view key) const {
  std::vector<std::string> values;
  for (const auto& [k, v] : lines_)
    if (k == key) values.push_back(v);
  return values;
}

bool fields::has(std::string_view key) const {
  for (const auto& line : lines_)
    if (line.first == key) return true;
  return false;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
