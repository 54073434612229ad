#include "budget.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {

constexpr std::uint64_t MiB = 1024 * 1024;
constexpr std::uint64_t GiB = 1024 * MiB;

struct headroom_case {
  const char* name;
  std::vector<limit_reading> readings;
  std::uint64_t bytes;
  std::string_view limit;
  friend void PrintTo(const headroom_case& c, std::ostream* os) { *os << c.name; }
};

class Headroom : public testing::TestWithParam<headroom_case> {};

TEST_P(Headroom, IsWhatTheTightestLimitLeavesLessItsSixteenth) {
  const headroom h = compute_headroom(GetParam().readings);
  EXPECT_EQ(h.bytes, GetParam().bytes);
  EXPECT_EQ(h.limit, GetParam().limit);
}

INSTANTIATE_TEST_SUITE_P(
    Limits, Headroom,
    testing::Values(
        headroom_case{"none", {}, std::numeric_limits<std::uint64_t>::max(), "no limit"},
        headroom_case{
            "memory", {{"available memory", 16 * GiB, 4 * GiB}}, 11 * GiB, "available memory"},
        headroom_case{"tightest",
                      {{"available memory", 16 * GiB, 4 * GiB},
                       {"address-space limit", 2 * GiB, 1 * GiB},
                       {"data-size limit", 4 * GiB, 1 * GiB}},
                      2 * GiB - 1 * GiB - 128 * MiB,
                      "address-space limit"},
        headroom_case{
            "exhausted", {{"cgroup memory limit", 1 * GiB, 1000 * MiB}}, 0, "cgroup memory limit"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KernelFiles, AreReadAsTheKernelWritesThem) {
  const std::string meminfo = "MemTotal:       24680700 kB\nMemAvailable:   24373624 kB\n";
  EXPECT_EQ(kib_field(meminfo, "MemAvailable"), 24373624ULL * 1024);
  EXPECT_EQ(kib_field("VmSizeX:\t1 kB\nVmSize:\t  123456 kB\n", "VmSize"), 123456ULL * 1024);
  EXPECT_EQ(kib_field(meminfo, "MemFree"), std::nullopt);

  EXPECT_EQ(cgroup_value("1073741824\n"), 1 * GiB);
  EXPECT_EQ(cgroup_value("max\n"), std::nullopt);
  EXPECT_EQ(cgroup_value("9223372036854771712\n"), std::nullopt) << "v1's 'no limit'";
}

TEST(KernelFiles, CgroupLimitsAreReadUpToTheRoot) {
  const auto v2 = cgroup_memory_files("0::/user.slice/app\n", "/cg");
  ASSERT_EQ(v2.size(), 3U);
  EXPECT_EQ(v2[0].limit, "/cg/user.slice/app/memory.max");
  EXPECT_EQ(v2[1].usage, "/cg/user.slice/memory.current");
  EXPECT_EQ(v2[2].limit, "/cg/memory.max");

  const auto v1 = cgroup_memory_files("9:name=systemd:/\n4:cpu,memory:/jobs/7\n", "/cg");
  ASSERT_EQ(v1.size(), 3U);
  EXPECT_EQ(v1[0].limit, "/cg/memory/jobs/7/memory.limit_in_bytes");
  EXPECT_EQ(v1[0].usage, "/cg/memory/jobs/7/memory.usage_in_bytes");
  EXPECT_EQ(v1[2].limit, "/cg/memory/memory.limit_in_bytes");
}

// A machine whose available memory the test sets, counting how often it is read.
struct fake_machine {
  explicit fake_machine(std::uint64_t bytes) : available(bytes) {}
  std::uint64_t available;
  int reads = 0;
  budget make() {
    budget g;
    g.read = [this] {
      ++reads;
      return std::vector<limit_reading>{{"available memory", 16 * GiB, 16 * GiB - available}};
    };
    return g;
  }
};

TEST(Budget, RefusesWhatWouldPassTheHeadroom) {
  fake_machine machine(2 * GiB);
  budget g = machine.make();
  EXPECT_TRUE(fits(g, 0, 1 * GiB));
  EXPECT_FALSE(fits(g, 0, 1 * GiB + 1)) << "2 GiB less 1 GiB reserved leaves 1 GiB";
}

TEST(Budget, ReadsAgainAsTheTableGrowsAndSeesOthersTakeMemory) {
  fake_machine machine(9 * GiB);
  budget g = machine.make();
  std::uint64_t table = 0;
  for (; table < 4 * GiB && fits(g, table, table + 24 * 1024); table += 24 * 1024) {
    // As this table grows, another process takes twice as much.
    machine.available = 9 * GiB - 3 * table;
  }
  EXPECT_LT(table, 4 * GiB) << "the other process's use was not seen";
  EXPECT_GE(table, 1 * GiB);
  EXPECT_LT(machine.reads, 200) << "the limits must not be read on every append";
}

}  // namespace
