#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

// Reads output in which several threads wrote their lines piece by piece, the
// pieces of different threads interleaved in any order. Each thread writes
// records of one grammar: a fixed sequence of pieces, repeated.
enum class piece_kind {
  text,     // the given text, exactly
  integer,  // a decimal integer
  count,    // the decimal number of records this thread has finished so far
  address,  // 0x and lowercase hex digits, no leading zero
  real,     // a float in the stream's default form, 6 significant digits
};

struct piece {
  piece(piece_kind k, std::string t = {}) : kind(k), text(std::move(t)) {}
  piece_kind kind;
  std::string text;
};

using records = std::vector<std::vector<std::string>>;

struct producer {
  producer(std::vector<piece> g, bool k = false, int group_id = -1)
      : grammar(std::move(g)), keep(k), group(group_id) {}
  std::vector<piece> grammar;
  bool keep = false;  // keep the values of every finished record
  int group = -1;     // producers of one group >= 0 are interchangeable
  // With keep: a reading survives only if this accepts the records finished
  // so far, the newest last. Adjacent numbers from two threads can be split
  // in many ways; this drops the ways that make no sense at once.
  std::function<bool(const records&)> accept;
};

struct track {
  std::size_t at = 0;        // next piece of the grammar
  std::size_t finished = 0;  // records finished
  std::vector<std::string> current;
  // Shared between readings, which are copied at every ambiguous piece.
  std::shared_ptr<const records> done = std::make_shared<const records>();

  const records& kept() const { return *done; }
  friend bool operator==(const track& a, const track& b) {
    return a.at == b.at && a.finished == b.finished && a.current == b.current && *a.done == *b.done;
  }
  friend bool operator<(const track& a, const track& b) {
    return std::tie(a.at, a.finished, a.current, *a.done) <
           std::tie(b.at, b.finished, b.current, *b.done);
  }
};

using reading = std::vector<track>;  // one track per producer

struct parse_result {
  std::vector<reading> readings;  // every way of reading the output; empty if none
  std::string error;              // why there is none
};

parse_result parse_interleaved(const std::string& out, const std::vector<producer>& producers);

bool matches(piece_kind kind, const std::string& value);
