/*
 * Picks single numbers out of kernel text. field() finds the line of a key, number() reads the
 * digits that follow, and the readers built on them apply the unit or the cutoff for "no limit".
 * An unreadable file arrives as empty text and ends as nullopt, so callers need no separate check
 * for it.
 */
#include "kernel_files.hpp"

#include <charconv>
#include <fstream>
#include <iterator>

namespace {

std::optional<std::uint64_t> number(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Parsing stops at the first non-digit, so "  123 kB" gives 123, while "max" or a value beyond
  // 64 bits gives nullopt.
  if (ec != std::errc{} || end == text.data()) return std::nullopt;
  return value;
}

// The rest of the line that starts with `key` and then `separator`.
std::optional<std::string_view> field(std::string_view text, std::string_view key, char separator) {
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // The separator must follow at once, or the key "file" would also match the line "file_mapped
    // 5".
    if (line.size() > key.size() && line.substr(0, key.size()) == key &&
        line[key.size()] == separator)
      return line.substr(key.size() + 1);
    at = end + 1;
  }
  return std::nullopt;
}

}  // namespace

std::string slurp(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::optional<std::uint64_t> kib_field(std::string_view text, std::string_view key) {
  const auto rest = field(text, key, ':');
  if (!rest) return std::nullopt;
  const auto kib = number(*rest);
  // A count that would wrap when turned into bytes is treated as missing.
  if (!kib || *kib > UINT64_MAX / 1024) return std::nullopt;
  return *kib * 1024;
}

std::optional<std::uint64_t> stat_field(std::string_view text, std::string_view key) {
  const auto rest = field(text, key, ' ');
  return rest ? number(*rest) : std::nullopt;
}

std::optional<std::uint64_t> sysctl_value(std::string_view text) { return number(text); }

std::optional<std::uint64_t> cgroup_value(std::string_view text) {
  auto value = number(text);
  // cgroup v1 writes "no limit" as the largest page-aligned signed 64-bit value.
  if (!value || *value >= (std::uint64_t{1} << 62)) return std::nullopt;
  return value;
}
