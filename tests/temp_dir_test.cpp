#include "temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Two made at once, as by two tests or two test programs running together,
// are two directories: neither sees the other's files nor removes them.
TEST(TempDir, TwoAtOnceAreTwoDirectories) {
  std::string first;
  {
    const temp_dir a;
    first = a.path();
    {
      const temp_dir b;
      ASSERT_TRUE(fs::is_directory(a.path())) << a.path();
      ASSERT_TRUE(fs::is_directory(b.path())) << b.path();
      EXPECT_FALSE(fs::equivalent(a.path(), b.path())) << a.path() << " and " << b.path();
      std::ofstream(a.path() + "/file") << "a";
      EXPECT_FALSE(fs::exists(b.path() + "/file"));
    }
    EXPECT_TRUE(fs::exists(a.path() + "/file")) << "removing the second removed the first's file";
  }
  EXPECT_FALSE(fs::exists(first));
}

}  // namespace
