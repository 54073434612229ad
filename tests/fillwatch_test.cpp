#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "child.hpp"
#include "sizing.hpp"

namespace {

TEST(Fillwatch, AnnouncesTheTableOnceThenOnlyTheObserverWrites) {
  child_options o = big_table_child(FILLWATCH);
  o.until_main_waits = true;
  const child_result r = run_child(o);
  ASSERT_FALSE(has_sanitizer_report(r.err)) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_TRUE(r.main_waited) << "the fill did not end in time";

  std::istringstream lines(whole_lines(r.out));
  std::string first, line, observation;
  ASSERT_TRUE(std::getline(lines, first));
  EXPECT_EQ(first, "b init done.");
  int count = 0;
  while (std::getline(lines, line)) {
    if (observation.empty()) observation = line;
    ASSERT_EQ(line, observation) << "line " << count + 2 << " differs";
    ++count;
  }
  EXPECT_GT(count, 100);
  const std::string head = "thread 1, vec.size() = 100000, begin addr: 0x";
  EXPECT_EQ(observation.substr(0, head.size()), head);
  EXPECT_EQ(observation.substr(observation.size() - 16), ", vec[-1][0] = 0");
}

TEST(Fillwatch, RefusesATableThatWillNotFit) {
  if (sanitized_build()) GTEST_SKIP() << "the sanitizers need more address space than the limit";
  child_options o = big_table_child(FILLWATCH);
  o.address_space = std::size_t{1} << 30;
  const child_result r = run_child(o);
  EXPECT_TRUE(r.exited);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  const std::string head =
      "fillwatch: cannot size the table: it needs 2343 MiB and the address-space limit leaves ";
  EXPECT_EQ(r.err.substr(0, head.size()), head);
  EXPECT_EQ(r.err.substr(r.err.size() - 5), " MiB\n");
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line";
}

TEST(Sizing, GivesExactCapacitiesAndTheFillStoresColumnIndices) {
  table b;
  std::mutex m;
  size_table(b, 7, 9);
  ASSERT_EQ(b.size(), 7U);
  EXPECT_EQ(b.capacity(), 7U);
  for (const auto& row : b) {
    ASSERT_EQ(row.size(), 9U);
    EXPECT_EQ(row.capacity(), 9U);
    EXPECT_EQ(row, std::vector<float>(9, 0.0f));
  }
  fill(b, m, 7, 9);
  EXPECT_EQ(b[5][7], 7.0f);
  for (const auto& row : b) EXPECT_EQ(row, (std::vector<float>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(b.capacity(), 7U);
}

}  // namespace
