/*
 * Finds a pattern in one line by taking its pieces between stars from left to right, each at its
 * first place after the piece before. The other functions rest on match_end, which gives where a
 * match ends.
 */
#include "text.hpp"

#include <algorithm>

std::optional<std::size_t> match_end(std::string_view pattern, std::string_view line,
                                     std::size_t from) {
  const bool anchored = pattern.starts_with('^');
  if (anchored) pattern.remove_prefix(1);
  if (anchored && from > 0) return std::nullopt;
  std::size_t at = from;
  for (bool first = true;; first = false) {
    const std::size_t star = pattern.find('*');
    const std::string_view part = pattern.substr(0, star);
    const std::size_t found = first && anchored
                                  ? (line.substr(0, part.size()) == part ? 0 : std::string::npos)
                                  : line.find(part, at);
    if (found == std::string::npos) return std::nullopt;
    at = found + part.size();
    if (star == std::string_view::npos) return at;
    pattern.remove_prefix(star + 1);
  }
}

std::optional<std::size_t> texts::end_in(const std::string& line) const {
  for (const std::string& t : any)
    if (auto end = match_end(t, line)) return end;
  return std::nullopt;
}

bool texts::in(const std::string& line) const { return end_in(line).has_value(); }

std::size_t count_in(std::string_view pattern, std::string_view line) {
  std::size_t n = 0;
  for (std::size_t from = 0; from <= line.size(); ++n) {
    const auto end = match_end(pattern, line, from);
    if (!end) break;
    // The search goes on from the match's end, so matches do not overlap: "a*b" in "abab" ends at
    // 2, then at 4, which counts 2. An empty match still moves on by one, or the loop would not
    // end.
    from = std::max(*end, from + 1);
  }
  return n;
}
