/*
 * Turns a text of "key: value" lines into a list of fields and refuses the whole text at its first
 * fault, with a message that starts with the line number. The constructor first has every byte
 * checked by text_fault, then splits lines, matches each key against the known ones and appends to
 * lines_ in file order. The lookups are linear scans of that list, so repeated keys come back in
 * the order written. A fault leaves its reason in error_, while fields accepted before it stay in
 * lines_. Loading from disk is separate: read_text reports why it failed, read_file does not.
 */
#include "fields.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "descriptor.hpp"

namespace {

// Spaces are allowed inside a key but not at its ends; capitals, digits and hyphens make the line
// no field at all.
bool is_key(std::string_view key) {
  if (key.empty() || key.front() == ' ' || key.back() == ' ') return false;
  for (char c : key)
    if (!(c >= 'a' && c <= 'z') && c != ' ') return false;
  return true;
}

// Edits from one word to the other, a swap of two neighbours counted as one.
std::size_t distance(std::string_view a, std::string_view b) {
  // d[i][j] is the cost of turning the first i letters of a into the first j of b, so the answer
  // ends up in the last cell.
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] =
          std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
      // Without this case "tabel" for "table" would cost 2, as two replaced letters; with it the
      // swapped pair costs 1 on top of the cell before both letters.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// The length of the UTF-8 sequence that `text` starts with, or 0 where it
// starts with none: no overlong form, surrogate or code point past U+10FFFF.
std::size_t utf8_sequence(std::string_view text) {
  // Needs a text that is not empty, since the lead byte is read unchecked. The cast keeps bytes
  // from 0x80 up from turning negative where char is signed.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned low = 0x80, high = 0xbf;  // the second byte's range
  // 0xc0 and 0xc1 are left out because they could only start overlong forms of ASCII; 0x80 to 0xbf
  // only continue a sequence.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    // Only the second byte's range depends on the lead: 0xe0 0x9f would be overlong, 0xed 0xa0
    // would begin a surrogate, and 0xf4 0x90 would pass U+10FFFF.
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  // The size is compared first, so a sequence cut off by the end of the text is refused before its
  // missing bytes are read.
  if (text.size() < length || byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xbf) return 0;
  return length;
}

std::string hex_byte(unsigned char c) {
  const char digits[] = "0123456789abcdef";
  return {'0', 'x', digits[c >> 4], digits[c & 15]};
}

}  // namespace

// Returns an empty string for a good text, an empty text included. Columns count characters, as a
// whole UTF-8 sequence moves the column by one, but the line limit counts bytes.
std::string text_fault(std::string_view text) {
  // Printable ASCII and the tab, told at one look each: the fuzz target
  // reads a text in each of its inputs.
  static constexpr auto plain = [] {
    std::array<bool, 256> is{};
    for (int c = 0x20; c < 0x7f; ++c) is[c] = true;
    is['\t'] = true;
    return is;
  }();
  std::size_t line = 1, column = 1, line_start = 0;
  const auto at_line = [&](const std::string& why) { return std::to_string(line) + ": " + why; };
  const auto where = [&] { return " at column " + std::to_string(column); };
  const auto too_long = [&](std::size_t end) { return end - line_start > longest_line; };
  const std::string too_long_why =
      "a line longer than the " + std::to_string(longest_line) + " bytes a line may have";
  for (std::size_t at = 0; at < text.size(); ++column) {
    const auto c = static_cast<unsigned char>(text[at]);
    if (plain[c]) {
      ++at;
      continue;
    }
    if (c == '\n') {
      if (too_long(at)) return at_line(too_long_why);
      ++line;
      // The loop's own ++column runs after the continue and makes this 1 for the next line's first
      // character.
      column = 0;
      line_start = ++at;
      continue;
    }
    if (c == '\0') return at_line("not text but binary: a NUL byte" + where());
    if (c == '\r')
      return at_line("a carriage return" + where() + ": a line ends with a newline alone");
    if (c < 0x80) return at_line("not text: the control character " + hex_byte(c) + where());
    const std::size_t length = utf8_sequence(text.substr(at));
    if (length == 0) return at_line("not UTF-8 text: the byte " + hex_byte(c) + where());
    at += length;
  }
  // Covers a last line without a newline; after a final newline line_start equals the size and the
  // length is 0.
  if (too_long(text.size())) return at_line(too_long_why);
  if (!text.empty() && text.back() != '\n') return at_line("no newline at the end of the file");
  return {};
}

// Gives a hint to append to a message, or nothing. On a tie the earlier known word wins, because d
// must be strictly smaller.
std::string nearest(std::string_view word, const std::vector<std::string>& known) {
  std::string best;
  std::size_t least = 3;  // more than two slips is another word
  for (const std::string& k : known)
    if (const std::size_t d = distance(word, k);
        d > 0 && d < least && d < std::max<std::size_t>(k.size(), 2)) {
      least = d;
      best = k;
    }
  return best.empty() ? "" : " (did you mean \"" + best + "\"?)";
}

fields::fields(std::string_view text, std::initializer_list<std::string_view> known,
               std::initializer_list<std::string_view> single) {
  const std::vector<std::string> keys(known.begin(), known.end());
  if (error_ = text_fault(text); !error_.empty()) return;
  int number = 0;
  // The first thing wrong is told; the text is read no further.
  const auto wrong = [&](const std::string& why) {
    // Emptying text is what ends the loop: each caller continues, and the loop condition then
    // fails. The line at hand still views the caller's buffer, so it stays valid.
    error_ = std::to_string(number) + ": " + why;
    text = {};
  };
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    // The line is taken off before it is judged, so every continue below moves on.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++number;
    // A patch may follow the fields and is not parsed, though text_fault has already checked its
    // bytes too.
    if (line.starts_with("diff --git ")) break;
    if (line.empty() || line.front() == '#') continue;
    // The first ": " splits the line, so "a: b: c" gives key "a" and value "b: c".
    const std::size_t colon = line.find(": ");
    if (colon == std::string_view::npos || !is_key(line.substr(0, colon))) {
      wrong("neither a field (\"key: value\") nor a \"#\" line: " +
            std::string(line.substr(0, 80)));
      continue;
    }
    const std::string key(line.substr(0, colon));
    if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
      wrong(key + ": no such field" + nearest(key, keys));
      continue;
    }
    // Finds the earliest use of the key, for the message; a key not listed in single may repeat.
    const auto twice = std::find_if(lines_.begin(), lines_.end(),
                                    [&](const field_line& f) { return f.key == key; });
    if (twice != lines_.end() && std::find(single.begin(), single.end(), key) != single.end()) {
      wrong(key + ": given twice, first on line " + std::to_string(twice->line));
      continue;
    }
    lines_.push_back({key, std::string(line.substr(colon + 2)), number});
  }
}

// An absent key and one with an empty value both give an empty string; has tells them apart.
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
  return std::any_of(lines_.begin(), lines_.end(),
                     [&](const field_line& f) { return f.key == key; });
}

// A file that cannot be opened reads as empty, with no error told.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sets error only on failure and never clears it, so the caller should pass it in empty.
std::string read_text(const std::string& path, std::string& error) {
  const auto cannot = [&](const std::string& why) {
    error = path + ": cannot be read: " + why;
    return std::string();
  };
  // Not blocking: a FIFO without a writer is refused, not waited for.
  const descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return cannot(std::strerror(errno));
  struct stat about {};
  // Asks about the opened descriptor, not the path, so the answer holds for the very file that is
  // read below.
  if (fstat(file.get(), &about) != 0) return cannot(std::strerror(errno));
  // Opening a directory read-only succeeds, so it has to be caught here.
  if (S_ISDIR(about.st_mode)) return cannot("a directory, not a file");
  if (!S_ISREG(about.st_mode)) return cannot("not a regular file");
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t n = read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return cannot(std::strerror(errno));
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    // Checked after each chunk, so a file that is too large costs at most one buffer beyond the
    // limit; one of exactly the limit passes.
    if (text.size() > largest_file)
      return cannot("larger than " + std::to_string(largest_file >> 20) +
                    " MiB, more than a file of fields may be");
  }
  if (text.empty()) error = path + ": an empty file, which gives no field";
  return text;
}
