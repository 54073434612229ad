#include "fields.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace {

bool is_key(std::string_view key) {
  if (key.empty() || key.front() == ' ' || key.back() == ' ') return false;
  for (char c : key)
    if (!(c >= 'a' && c <= 'z') && c != ' ') return false;
  return true;
}

// Edits from one word to the other, a swap of two neighbours counted as one.
std::size_t distance(std::string_view a, std::string_view b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearest(std::string_view word, const std::vector<std::string>& known) {
  std::string best;
  std::size_t least = 3;  // more than two slips is another word
  for (const std::string& k : known)
    if (const std::size_t d = distance(word, k); d > 0 && d < least && d < std::max<std::size_t>(k.size(), 2)) {
      least = d;
      best = k;
    }
  return best.empty() ? "" : " (did you mean \"" + best + "\"?)";
}

fields::fields(std::string_view text, std::initializer_list<std::string_view> known,
               std::initializer_list<std::string_view> single) {
  const std::vector<std::string> keys(known.begin(), known.end());
  const auto wrong = [&](int line, const std::string& why) {
    if (error_.empty()) error_ = std::to_string(line) + ": " + why;
  };
  int number = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    if (line.starts_with("diff --git ")) break;
    if (line.empty() || line.front() == '#') continue;
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || !is_key(line.substr(0, colon))) {
      wrong(number, "neither a field (\"key: value\") nor a \"#\" line: " + std::string(line.substr(0, 80)));
      continue;
    }
    const std::string key(line.substr(0, colon));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      wrong(number, key + ": no such field" + nearest(key, keys));
      continue;
    }
    if (std::find(single.begin(), single.end(), key) != single.end())
      for (const field_line& f : lines_)
        if (f.key == key) wrong(number, key + ": given twice, first on line " + std::to_string(f.line));
    lines_.push_back({key, std::string(line.substr(colon + 2)), number});
  }
}

std::string fields::first(std::string_view key) const {
  for (const field_line& f : lines_)
    if (f.key == key) return f.value;
  return {};
}

std::vector<std::string> fields::all(std::string_view key) const {
  std::vector<std::string> values;
  for (const field_line& f : lines_)
    if (f.key == key) values.push_back(f.value);
  return values;
}

std::vector<field_line> fields::of(std::string_view key) const {
  std::vector<field_line> found;
  for (const field_line& f : lines_)
    if (f.key == key) found.push_back(f);
  return found;
}

bool fields::has(std::string_view key) const {
  return std::any_of(lines_.begin(), lines_.end(), [&](const field_line& f) { return f.key == key; });
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
