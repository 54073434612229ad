#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The fields of a file that describes itself: "key: value" lines, each key
// one or more lowercase words, with "#" lines of prose and blank lines
// between them, up to the first line that starts with "diff --git" (an
// experiment's patch, which git applies from there on). A key may come on
// several lines; its values keep their order.
class fields {
 public:
  // Reads `text`; a line of any other shape is an error, told by `error()`.
  explicit fields(std::string_view text);

  // The file's own word about what is wrong with it, or empty.
  const std::string& error() const { return error_; }

  // The first value of `key`, or empty.
  std::string first(std::string_view key) const;
  // Every value of `key`, in order.
  std::vector<std::string> all(std::string_view key) const;
  bool has(std::string_view key) const;

 private:
  std::vector<std::pair<std::string, std::string>> lines_;
  std::string error_;
};

// The whole text of the file at `path`, or empty if it cannot be read.
std::string read_file(const std::string& path);
