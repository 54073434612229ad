#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The one language of the files' texts (a judge's words, an experiment's
// `says` and `until`): a text is matched within one line, as it stands,
// except that "*" stands for any run of characters and a "^" before it
// holds it only at the line's start.
struct texts {
  std::vector<std::string> any;
  bool in(const std::string& line) const;
  // Where the first text that `line` holds ends in it, if it holds one.
  std::optional<std::size_t> end_in(const std::string& line) const;
};

// Where `pattern` ends in `line`, if it holds there at or after `from`.
std::optional<std::size_t> match_end(std::string_view pattern, std::string_view line,
                                     std::size_t from = 0);

// How often `pattern` holds in `line`, each time after the last.
std::size_t count_in(std::string_view pattern, std::string_view line);
