#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// The fields of a file that describes itself: "key: value" lines, each key
// one or more lowercase words, with "#" lines of prose and blank lines
// between them, up to the first line that starts with "diff --git" (an
// experiment's patch, which git applies from there on). A key may come on
// several lines; its values keep their order.
struct field_line {
  std::string key, value;
  int line = 0;  // its line in the file, from 1
};

class fields {
 public:
  // Reads `text`, whose keys must be among `known`, each of `single` at
  // most once; a line of any other shape, an unknown key (with the known
  // one nearest it) and a key given twice are errors, told by `error()`.
  fields(std::string_view text, std::initializer_list<std::string_view> known,
         std::initializer_list<std::string_view> single);

  // What is wrong with the file, "LINE: KEY: why", the first thing of all;
  // or empty.
  const std::string& error() const { return error_; }

  // The first value of `key`, or empty.
  std::string first(std::string_view key) const;
  // Every value of `key`, in order.
  std::vector<std::string> all(std::string_view key) const;
  // The fields of `key`, in order, with their lines.
  std::vector<field_line> of(std::string_view key) const;
  bool has(std::string_view key) const;

 private:
  std::vector<field_line> lines_;
  std::string error_;
};

// " (did you mean \"NEAR\"?)" for the one of `known` nearest `word`, where
// one is near enough to be a slip of the keyboard; else empty, as for a
// `word` that is one of them.
std::string nearest(std::string_view word, const std::vector<std::string>& known);

// The whole text of the file at `path`, or empty if it cannot be read.
std::string read_file(const std::string& path);
