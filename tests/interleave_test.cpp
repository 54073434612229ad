/*
 * Gives parse_interleaved short outputs written by hand and checks whether a reading survives,
 * then what the surviving one holds. Ambiguous outputs must come down to a single reading, which
 * tests the merging as well as the grammars.
 */
#include "interleave.hpp"

#include <gtest/gtest.h>

namespace {

using k = piece_kind;

// Tracks follow this order: index 0 is the "size" thread, index 1 the "grow" thread, which alone
// keeps its values.
const std::vector<producer> two_threads{
    producer(
        {{k::text, "size = "}, {k::integer}, {k::text, " at "}, {k::address}, {k::text, "\n"}}),
    producer({{k::address}, {k::text, ", grow: "}, {k::integer}, {k::text, "\n"}}, true)};

struct interleave_case {
  const char* name;
  std::string out;
  bool fits;
  friend void PrintTo(const interleave_case& c, std::ostream* os) { *os << c.name; }
};

class Interleave : public testing::TestWithParam<interleave_case> {};

TEST_P(Interleave, AcceptsOnlyPiecesOfTheGrammars) {
  const parse_result r = parse_interleaved(GetParam().out, two_threads);
  EXPECT_EQ(!r.readings.empty(), GetParam().fits) << r.error;
}

// In "hex", 0x3 fits the second thread's address, but then " at " finds the first still waiting
// for its integer. In "octal", 0 is taken and nobody can take the 3. In "stray", h begins neither
// a text nor a value.
INSTANTIATE_TEST_SUITE_P(
    Outputs, Interleave,
    testing::Values(interleave_case{"whole", "size = 3 at 0x5a\n0x5b, grow: 4\n", true},
                    interleave_case{"pieces", "size = 0x5b, grow: 3 at 0x5a4\n\n", true},
                    interleave_case{"hex", "size = 0x3 at 0x5a\n", false},
                    interleave_case{"octal", "size = 03 at 0x5a\n", false},
                    interleave_case{"stray", "size = 3 at 0x5a\nhello\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Interleave, KeepsTheRecordsOfEachThread) {
  const parse_result r = parse_interleaved("size = 0x5b, grow: 3 at 0x5a4\n\n", two_threads);
  // "0x5a4" must split into 0x5a and 4. Either thread may then write the first newline, and both
  // orders end in the same state, so one reading is left.
  ASSERT_EQ(r.readings.size(), 1U) << r.error;
  EXPECT_EQ(r.readings[0][1].kept(), (std::vector<std::vector<std::string>>{{"0x5b", "4"}}));
}

TEST(Interleave, CountsTellInterchangeableThreadsApart) {
  const producer worker({{k::text, "T: "}, {k::count}, {k::text, "\n"}}, false, 0);
  // "00" is each worker's count 0. After the first "T: 1" that worker would write 2 next, so the
  // second must come from the other.
  const parse_result r = parse_interleaved("T: T: 00\n\nT: 1\nT: 1\n", {worker, worker});
  ASSERT_EQ(r.readings.size(), 1U) << r.error;
  EXPECT_EQ(r.readings[0][0].finished, 2U);
  EXPECT_TRUE(parse_interleaved("T: 1\n", {worker, worker}).readings.empty());
}

}  // namespace
