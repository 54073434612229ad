// The tree kept for a judge's program (runner/tree.hpp): its sources made
// the half's copy exactly, so that a build in it is of that copy alone and
// rebuilds only what changed; and one try at a time in it.
#include "tree.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "temp_dir.hpp"

namespace {

namespace fs = std::filesystem;

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The tree after a sync from the other half's copy: what it holds, and what
// a build in it would see changed.
struct synced : testing::Test {
  temp_dir dir;
  fs::path from = dir.path() + "/copy", to = dir.path() + "/tree/src";
  void SetUp() override {
    write(from / "a/kept.cpp", "kept\n");
    write(from / "a/patched.cpp", "before\n");
    write(from / "gone/only.cpp", "gone\n");
    write(from / "gone.hpp", "gone\n");
    fs::create_symlink("a/kept.cpp", from / "link");
    ASSERT_EQ(sync_tree(from.string(), to.string()), "");
    // The other half's copy: one file patched, a directory and a file
    // removed, a file added, the link pointed elsewhere.
    fs::last_write_time(to / "a/kept.cpp",
                        fs::last_write_time(to / "a/kept.cpp") - std::chrono::hours(1));
    fs::last_write_time(to / "a/patched.cpp",
                        fs::last_write_time(to / "a/patched.cpp") - std::chrono::hours(1));
    write(from / "a/patched.cpp", "after\n");
    fs::remove_all(from / "gone");
    fs::remove(from / "gone.hpp");
    write(from / "b/new.cpp", "new\n");
    fs::remove(from / "link");
    fs::create_symlink("a/patched.cpp", from / "link");
  }
};

TEST_F(synced, HoldsTheCopyFileForFile) {
  const auto kept_time = fs::last_write_time(to / "a/kept.cpp");
  ASSERT_EQ(sync_tree(from.string(), to.string()), "");
  EXPECT_EQ(read(to / "a/patched.cpp"), "after\n");
  EXPECT_EQ(read(to / "b/new.cpp"), "new\n");
  EXPECT_FALSE(fs::exists(to / "gone")) << "a directory the copy lacks stayed";
  EXPECT_FALSE(fs::exists(to / "gone.hpp")) << "a file the copy lacks stayed";
  EXPECT_EQ(fs::read_symlink(to / "link"), "a/patched.cpp");
  // What changed is newer than a build of before; what did not is as it was.
  EXPECT_GT(fs::last_write_time(to / "a/patched.cpp"), kept_time + std::chrono::minutes(30));
  EXPECT_EQ(fs::last_write_time(to / "a/kept.cpp"), kept_time);
}

TEST(KeptTree, IsOneTrysAtATime) {
  temp_dir dir;
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  const kept_tree first(dir.path(), "tsan-growwatch", soon);
  ASSERT_TRUE(first.usable());
  EXPECT_TRUE(fs::is_directory(dir.path() + "/tsan-growwatch"));
  const kept_tree second(dir.path(), "tsan-growwatch", soon);
  EXPECT_FALSE(second.usable()) << "two tries built in one tree at once";
  const kept_tree other(dir.path(), "tsan-fillwatch", soon);
  EXPECT_TRUE(other.usable());
}

}  // namespace
