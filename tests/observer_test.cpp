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

TEST_P(Observer, WritesWhatTheTableHolds) {
  const observer_case& c = GetParam();
  child_options o({FN_FIXTURE, c.table});
  o.deadline = std::chrono::milliseconds(400);
  const child_result r = run_child(o);
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
  EXPECT_EQ(r.err, "");
  if (!c.writes) {
    EXPECT_EQ(r.out, "");
    return;
  }
  const std::string head = "thread 1, vec.size() = 2, begin addr: ";
  const std::string middle = ", vec[-1][0] = ";
  std::istringstream lines(whole_lines(r.out));
  std::set<std::string> addresses, values, distinct;
  int count = 0;
  for (std::string l; std::getline(lines, l); ++count) {
    const auto at = l.find(middle);
    ASSERT_TRUE(l.compare(0, head.size(), head) == 0 && at != std::string::npos) << l;
    const std::string address = l.substr(head.size(), at - head.size());
    const std::string value = l.substr(at + middle.size());
    ASSERT_TRUE(matches(piece_kind::address, address)) << l;
    ASSERT_TRUE(matches(piece_kind::real, value)) << l;
    addresses.insert(address);
    values.insert(value);
    distinct.insert(l);
  }
  ASSERT_GE(count, 20);
  if (!c.value.empty()) {
    EXPECT_EQ(values, std::set<std::string>{c.value});
    if (!c.moves) {
      EXPECT_EQ(distinct.size(), 1U) << "an unchanging table must give identical lines";
    }
  } else {
    EXPECT_GE(values.size(), 2U) << "stored values must show";
  }
  if (c.moves) {
    EXPECT_GE(addresses.size(), 2U) << "a replaced row storage must show";
  } else {
    EXPECT_EQ(addresses.size(), 1U) << "the address may change only with the row storage";
  }
}

TEST(ObserverOutput, KeepsItsFormWhileAnotherThreadInsertsPointers) {
  child_options o({FN_FIXTURE, "reports"});
  o.enough = [](const std::string& out) { return out.size() > (std::size_t{4} << 20); };
  const child_result r = run_child(o);
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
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
