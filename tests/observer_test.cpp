#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>

#include "child.hpp"
#include "grammars.hpp"
#include "interleave.hpp"

namespace {

struct observer_case {
  std::string table;  // what fn_fixture builds
  bool writes;        // false: nothing may be written
  std::string value;  // vec[-1][0] in every line; empty if it changes
  bool moves;         // the row storage is replaced while observed
  friend void PrintTo(const observer_case& c, std::ostream* os) { *os << c.table; }
};

class Observer : public testing::TestWithParam<observer_case> {};

// What the whole observation lines written so far show.
struct observed {
  int count = 0;
  std::string bad;  // the first line not of the form
  std::set<std::string> addresses, values, distinct;
};

observed summarise(const std::string& out) {
  const std::string head = "thread 1, vec.size() = 2, begin addr: ";
  const std::string middle = ", vec[-1][0] = ";
  observed o;
  std::istringstream lines(whole_lines(out));
  for (std::string l; std::getline(lines, l); ++o.count) {
    const auto at = l.find(middle);
    const std::string address =
        at == std::string::npos ? "" : l.substr(head.size(), at - head.size());
    const std::string value = at == std::string::npos ? "" : l.substr(at + middle.size());
    if (l.compare(0, head.size(), head) != 0 || !matches(piece_kind::address, address) ||
        !matches(piece_kind::real, value)) {
      if (o.bad.empty()) o.bad = l;
      continue;
    }
    o.addresses.insert(address);
    o.values.insert(value);
    o.distinct.insert(l);
  }
  return o;
}

TEST_P(Observer, WritesWhatTheTableHolds) {
  const observer_case& c = GetParam();
  child_options o({FN_FIXTURE, c.table});
  // The event: many lines, and the change under test among them (reaching it
  // is the check that stored values and a replaced row storage show); for a
  // table that gives no line, thousands of passes of the observer.
  o.enough = [&c](const std::string& out, const std::string& err) {
    if (!c.writes) return err.find("polled\n") != std::string::npos;
    const observed seen = summarise(out);
    return !seen.bad.empty() ||
           (seen.count >= 200 && (!c.value.empty() || seen.values.size() >= 2) &&
            (!c.moves || seen.addresses.size() >= 2));
  };
  const child_result r = run_child(o);
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
  ASSERT_TRUE(r.enough) << "the event did not come before the deadline";
  EXPECT_TRUE(r.err.empty() || r.err == "polled\n") << r.err;
  if (!c.writes) {
    EXPECT_EQ(r.out, "");
    return;
  }
  const observed seen = summarise(r.out);
  ASSERT_EQ(seen.bad, "");
  if (!c.value.empty()) {
    EXPECT_EQ(seen.values, std::set<std::string>{c.value});
    if (!c.moves) {
      EXPECT_EQ(seen.distinct.size(), 1U) << "an unchanging table must give identical lines";
    }
  }
  if (!c.moves) {
    EXPECT_EQ(seen.addresses.size(), 1U) << "the address may change only with the row storage";
  }
}

TEST(ObserverOutput, KeepsItsFormWhileAnotherThreadInsertsPointers) {
  child_options o({FN_FIXTURE, "reports"});
  // The event: 4 MiB of output with 100 whole observation lines among it.
  // On a busy machine main, writing without pause, can leave the observer
  // only a few lines in 4 MiB, so the run reads on for them, to 64 MiB.
  const std::string head = "thread 1, vec.size() = ";
  std::size_t lines = 0, scanned = 0;
  o.enough = [&](const std::string& out, const std::string&) {
    for (auto at = out.find(head, scanned); at != std::string::npos; at = out.find(head, scanned)) {
      ++lines;
      scanned = at + head.size();
    }
    scanned = std::max(scanned, out.size() - std::min(out.size(), head.size()));
    return out.size() > (std::size_t{4} << 20) &&
           (lines > 100 || out.size() > (std::size_t{64} << 20));
  };
  const child_result r = run_child(o);
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
  ASSERT_TRUE(r.enough) << "4 MiB of output did not come before the deadline";
  const parse_result p = parse_interleaved(whole_lines(r.out), growwatch_threads());
  ASSERT_FALSE(p.readings.empty()) << p.error;
  EXPECT_GE(p.readings.front()[0].finished, 100U) << "too few observation lines";
}

INSTANTIATE_TEST_SUITE_P(Tables, Observer,
                         testing::Values(observer_case{"empty", false, "", false},
                                         observer_case{"empty-last", false, "", false},
                                         observer_case{"large", true, "1.23457e+06", false},
                                         observer_case{"zero", true, "0", false},
                                         observer_case{"values", true, "", false},
                                         observer_case{"replace", true, "7", true}),
                         [](const auto& info) {
                           std::string n = info.param.table;
                           n.erase(std::remove(n.begin(), n.end(), '-'), n.end());
                           return n;
                         });

}  // namespace
