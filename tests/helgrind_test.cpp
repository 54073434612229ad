// The real programs under valgrind's helgrind: any error it reports fails
// the test.
#include "helgrind.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "child.hpp"
#include "room_skip.hpp"

namespace {

// Checks the memory cap besides the error count, so that a run cut short by the cap does not pass
// for want of reports. Both are EXPECTs: a failure of one still shows the other.
void expect_no_errors(const child_result& r) {
  EXPECT_FALSE(r.hit_memory_cap) << "peak " << (r.peak_rss >> 20) << " MiB";
  EXPECT_EQ(fault_count(judge_named("helgrind"), r.err), 0) << r.err;
}

TEST(Helgrind, TicktrioWhole) {
  child_options o = under_helgrind(TICKTRIO);
  const child_result r = run_child(o);
  EXPECT_TRUE(r.exited && r.status == 0) << r.err;
  // Counts newlines exactly, so a lost line fails as surely as an extra one.
  EXPECT_EQ(occurrences(r.out, "\n"), 301U);
  expect_no_errors(r);
}

TEST(Helgrind, GrowwatchThroughTwelveGrowths) {
  child_options o = under_helgrind(GROWWATCH);
  // 3 GiB; the shift is done in std::size_t because 3221225472 overflows a 32-bit int.
  o.max_rss = std::size_t{3} << 30;
  o.ends_on = "growwatch: ";
  o.event = steps({"output \"capacity grow: \" 12", "output \"thread 1, vec.size() = \" 50"});
  const child_result r = run_child(o);
  // Fatal, since a run that never got this far proves nothing by having no errors.
  ASSERT_TRUE(r.reached) << "12 growth reports and 50 observation lines did not come: " << r.err;
  expect_no_errors(r);
}

// Its sizing and fill, then the observer writing alone.
TEST(Helgrind, FillwatchThroughItsFill) {
  SKIP_WITHOUT_ROOM(big_table_need(), "fillwatch's table under helgrind");
  child_options o = under_helgrind(FILLWATCH);
  o.max_rss = big_table_need();  // 4.3 GiB at its peak
  o.event = steps({"join"});
  const child_result r = run_child(o);
  ASSERT_TRUE(r.main_waited) << "the fill did not end: " << r.err;
  // The 13 characters are the line with its newline; shorter output compares unequal and does not
  // throw.
  EXPECT_EQ(r.out.substr(0, 13), "b init done.\n");
  expect_no_errors(r);
}

}  // namespace
