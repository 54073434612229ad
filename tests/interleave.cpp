/*
 * Walks the output once from left to right, holding every reading that still fits: for each
 * producer, its place in its grammar and what it has finished. At each step the output continues
 * with a fixed text or with a run of value characters, and each reading is replaced by all its
 * continuations, possibly none. Every step goes through advance; canonical and dedupe then merge
 * readings that have become equal, which keeps the set small. An empty set ends the parse with an
 * error. Output may stop in the middle of a record, as the readings returned are not checked for
 * completeness.
 */
#include "interleave.hpp"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace {

// A leading zero is refused, so "03" is no number and "00" can only be two values, which also
// keeps the ways to split a run few. "-0" passes.
bool decimal(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  if (v.empty() || (v.size() > 1 && v.front() == '0')) return false;
  return std::all_of(v.begin(), v.end(), [](char c) { return std::isdigit(c) != 0; });
}

// Accepts "1e+06" but not "1e6": the exponent needs a sign and at least two digits. A fraction may
// not end in 0, since the stream's default form drops trailing zeros.
bool real(std::string_view v) {
  if (!v.empty() && v.front() == '-') v.remove_prefix(1);
  std::string_view mantissa = v.substr(0, v.find('e'));
  if (mantissa.size() < v.size()) {
    std::string_view exponent = v.substr(mantissa.size() + 1);
    if (exponent.size() < 3 || (exponent[0] != '+' && exponent[0] != '-')) return false;
    exponent.remove_prefix(1);
    if (!std::all_of(exponent.begin(), exponent.end(), [](char c) { return std::isdigit(c); }))
      return false;
  }
  std::string_view whole = mantissa.substr(0, mantissa.find('.'));
  // decimal takes a minus sign of its own, so without the second test "--1" would pass.
  if (!decimal(whole) || whole.front() == '-') return false;
  std::size_t digits = whole == "0" ? 0 : whole.size();
  if (whole.size() < mantissa.size()) {
    std::string_view fraction = mantissa.substr(whole.size() + 1);
    if (fraction.empty() || fraction.back() == '0') return false;
    if (!std::all_of(fraction.begin(), fraction.end(), [](char c) { return std::isdigit(c); }))
      return false;
    // Zeros before the first other digit are not significant when the whole part is 0: "0.00123"
    // counts 5 - 2 = 3 digits, "12.5" counts 2 + 1. The search finds a digit, as the fraction does
    // not end in 0.
    digits += whole == "0" ? fraction.size() - fraction.find_first_not_of('0') : fraction.size();
  }
  return digits <= 6;
}

// The characters of all value kinds together; the e of an exponent falls within a to f.
bool value_char(char c) {
  return std::isdigit(c) || (c >= 'a' && c <= 'f') || c == 'x' || c == '.' || c == '+' || c == '-';
}

// The index is in range because advance wraps it to 0 at the grammar's end; a grammar must
// therefore have at least one piece.
const piece& expected(const std::vector<producer>& ps, const reading& r, std::size_t k) {
  return ps[k].grammar[r[k].at];
}

// False if the record it finishes is not accepted.
bool advance(const std::vector<producer>& ps, reading& r, std::size_t k, std::string value) {
  track& t = r[k];
  // Must come before the step to the next piece, since expected looks at the current one.
  if (ps[k].keep && expected(ps, r, k).kind != piece_kind::text)
    t.current.push_back(std::move(value));
  if (++t.at == ps[k].grammar.size()) {
    t.at = 0;
    ++t.finished;
    if (ps[k].keep) {
      // Other readings may share the old list, so the record is added to a copy.
      auto more = std::make_shared<records>(*t.done);
      more->push_back(std::move(t.current));
      t.done = std::move(more);
      // A refused reading is left half updated; both callers drop it.
      if (ps[k].accept && !ps[k].accept(*t.done)) return false;
    }
    t.current.clear();
  }
  return true;
}

// Sorts the tracks within each group, so that readings which differ only in which of two
// interchangeable producers did what become equal. Finished counts of (1, 0) and (0, 1), all else
// equal, both become (0, 1).
void canonical(const std::vector<producer>& ps, reading& r) {
  for (std::size_t a = 0; a < ps.size(); ++a) {
    if (ps[a].group < 0) continue;
    for (std::size_t b = a + 1; b < ps.size(); ++b)
      if (ps[b].group == ps[a].group && r[b] < r[a]) std::swap(r[a], r[b]);
  }
}

// Every way to read `run` as one or more values, each taken by a producer
// that expects a value there.
void split(const std::vector<producer>& ps, reading r, std::string_view run,
           std::vector<reading>& out) {
  if (run.empty()) {
    canonical(ps, r);
    out.push_back(std::move(r));
    return;
  }
  // All ways are gathered before one is taken, because the last one moves r away. With no way at
  // all, nothing reaches out and the reading ends here.
  std::vector<std::pair<std::size_t, std::size_t>> ways;  // producer, length
  for (std::size_t k = 0; k < ps.size(); ++k) {
    const piece& p = expected(ps, r, k);
    if (p.kind == piece_kind::text) continue;
    for (std::size_t len = 1; len <= run.size(); ++len) {
      const std::string value(run.substr(0, len));
      // A count must equal this producer's own tally in this reading; the form alone would let any
      // number through.
      if (p.kind == piece_kind::count ? value == std::to_string(r[k].finished)
                                      : matches(p.kind, value))
        ways.emplace_back(k, len);
    }
  }
  for (std::size_t w = 0; w < ways.size(); ++w) {
    const auto [k, len] = ways[w];
    reading next = w + 1 == ways.size() ? std::move(r) : r;
    if (advance(ps, next, k, std::string(run.substr(0, len))))
      split(ps, std::move(next), run.substr(len), out);
  }
}

// Without this, two orders that lead to the same state would double the set at each such place.
void dedupe(std::vector<reading>& rs) {
  if (rs.size() < 2) return;
  std::sort(rs.begin(), rs.end());
  rs.erase(std::unique(rs.begin(), rs.end()), rs.end());
}

}  // namespace

bool matches(piece_kind kind, const std::string& v) {
  switch (kind) {
    case piece_kind::integer:
    case piece_kind::count:
      return decimal(v);
    case piece_kind::address:
      return v.size() > 2 && v.compare(0, 2, "0x") == 0 && v[2] != '0' &&
             std::all_of(v.begin() + 2, v.end(),
                         [](char c) { return std::isdigit(c) || (c >= 'a' && c <= 'f'); });
    case piece_kind::real:
      return real(v);
    case piece_kind::text:
      break;
  }
  return false;
}

parse_result parse_interleaved(const std::string& out, const std::vector<producer>& ps) {
  std::vector<std::string> texts;
  for (const auto& p : ps)
    for (const auto& g : p.grammar)
      if (g.kind == piece_kind::text) texts.push_back(g.text);
  // Longest first, so that a text which is the beginning of another does not hide it.
  std::sort(texts.begin(), texts.end(),
            [](const auto& a, const auto& b) { return a.size() > b.size(); });
  auto text_at = [&](std::size_t pos) -> const std::string* {
    for (const auto& t : texts)
      if (out[pos] == t[0] && out.compare(pos, t.size(), t) == 0) return &t;
    return nullptr;
  };

  std::vector<reading> current{reading(ps.size())};
  for (std::size_t pos = 0; pos < out.size();) {
    std::vector<reading> next;
    // A text has precedence: where one fits, no value is tried at that place.
    if (const std::string* t = text_at(pos)) {
      for (auto& r : current) {
        std::vector<std::size_t> takers;
        for (std::size_t k = 0; k < ps.size(); ++k) {
          const piece& p = expected(ps, r, k);
          if (p.kind == piece_kind::text && p.text == *t) takers.push_back(k);
        }
        for (std::size_t w = 0; w < takers.size(); ++w) {
          reading n = w + 1 == takers.size() ? std::move(r) : r;
          if (!advance(ps, n, takers[w], {})) continue;
          canonical(ps, n);
          next.push_back(std::move(n));
        }
      }
      pos += t->size();
    } else {
      // The run also ends where a text begins. It may hold values of several producers written
      // back to back, which split takes apart.
      std::size_t end = pos;
      while (end < out.size() && value_char(out[end]) && (end == pos || !text_at(end))) ++end;
      if (end == pos) return {{}, "unexpected byte at offset " + std::to_string(pos)};
      for (auto& r : current)
        split(ps, std::move(r), std::string_view(out).substr(pos, end - pos), next);
      pos = end;
    }
    dedupe(next);
    if (next.empty()) {
      // pos is already past the piece that did not fit, so the excerpt of at most 120 bytes ends
      // with that piece.
      const std::size_t from = pos > 120 ? pos - 120 : 0;
      return {{},
              "no reading fits the output before offset " + std::to_string(pos) + ": ..." +
                  out.substr(from, pos - from)};
    }
    // Checked after merging, so it bounds the readings that really differ, and with them time and
    // memory.
    if (next.size() > 4096) return {{}, "too many readings at offset " + std::to_string(pos)};
    current = std::move(next);
  }
  return {std::move(current), {}};
}
