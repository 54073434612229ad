#pragma once

#include <cstddef>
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
  // one nearest it) and a key given twice are errors, told by `error()`,
  // as is a text that text_fault() refuses; the text is read no further
  // than its first.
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

// A line of a file of fields may be this long, in bytes, and the file this
// large: a lesson's patch is a few KiB.
constexpr std::size_t longest_line = 4096;
constexpr std::size_t largest_file = std::size_t{1} << 20;

// What makes `text` no text of lines, "LINE: why", or empty: a NUL byte or
// another control character but a tab, a carriage return, bytes that are
// not UTF-8, a line longer than `longest_line`, a last line without its
// newline.
std::string text_fault(std::string_view text);

// The whole text of the file at `path`, a regular file of at most
// `largest_file` bytes; else empty, and `error` tells why: "PATH: why".
std::string read_text(const std::string& path, std::string& error);
