// The real programs, given text in place of a kernel file's that its reader
// cannot place, go on with the limits they can read: no abort, no word of
// the standard library's.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "child.hpp"
#include "room_skip.hpp"
#include "temp_dir.hpp"

namespace {

using namespace std::string_literals;

struct odd_text_case {
  const char* name;
  const char* program;
  const char* file;  // the kernel file replaced
  // Held as a string with its own length, since one case's text has a NUL byte in the middle that
  // a plain C string would end at.
  std::string text;
  friend void PrintTo(const odd_text_case& c, std::ostream* os) { *os << c.name; }
};

class OddKernelText : public testing::TestWithParam<odd_text_case> {};

TEST_P(OddKernelText, LeavesTheProgramRunningAsUsual) {
  if (sanitized_build()) GTEST_SKIP() << skip_preload_under_sanitizer;
  const odd_text_case& c = GetParam();
  const temp_dir dir;
  const std::string path = dir.path() + "/text";
  // The temporary stream closes at the end of this statement, so the text is in the file before
  // the child starts.
  std::ofstream(path, std::ios::binary) << c.text;
  const std::string seen = dir.path() + "/seen";
  // Made a string so that the texts are compared, not the addresses of two literals.
  const bool fillwatch = std::string(c.program) == FILLWATCH;
  if (fillwatch) SKIP_WITHOUT_ROOM(big_table_need(), "fillwatch's table");
  child_options o = big_table_child(c.program);
  o.ends_on = fillwatch ? "fillwatch: " : "growwatch: ";
  // 768 << 20 is 805306368 bytes, or 768 MiB. Fillwatch is left out because its table of 2344 MiB
  // could not fit in that.
  if (!fillwatch) o.address_space = std::size_t{768} << 20;
  // Appended, so that whatever big_table_child() put in the environment stays.
  o.env.insert(o.env.end(), {"LD_PRELOAD=" REPLACE_FILE, std::string("REPLACE_FILE=") + c.file,
                             "REPLACE_WITH=" + path, "REPLACE_SEEN=" + seen});
  // The event: growth reports, or fillwatch's first observation line.
  o.event = fillwatch ? steps({"output \"^thread 1, vec.size() = \""})
                      : steps({"output \"capacity grow: \" 4"});
  const child_result r = run_child(o);
  EXPECT_TRUE(r.reached) << "status " << r.status << ": " << r.err;
  EXPECT_EQ(r.err, "");
  std::ifstream replacements(seen);
  std::string first;
  // Reading fails alike when the file is missing and when it is empty, so either one fails the
  // case.
  EXPECT_TRUE(std::getline(replacements, first))
      << c.file << " was never replaced: the test tried nothing";
  if (fillwatch) {
    EXPECT_TRUE(r.out.starts_with("b init done.\n")) << r.out.substr(0, 100);
  }
}

// Neither path starts with a slash, in the v1 memory line or in the v2 one, so neither hierarchy
// offers a usable path.
const std::string relative_paths = "4:memory:user/x\n0::some/path\n";

// The s suffix keeps the mountinfo text whole past its \x00. The MemTotal of 23 digits is beyond
// 64 bits, whose largest value has 20, and MemAvailable ends before its number.
INSTANTIATE_TEST_SUITE_P(
    Texts, OddKernelText,
    testing::Values(odd_text_case{"growwatch_relative_cgroup_paths", GROWWATCH, "/proc/self/cgroup",
                                  relative_paths},
                    odd_text_case{"fillwatch_relative_cgroup_paths", FILLWATCH, "/proc/self/cgroup",
                                  relative_paths},
                    odd_text_case{"growwatch_binary_mountinfo", GROWWATCH, "/proc/self/mountinfo",
                                  "1 2 3:4 \\\\07 /\xff\x00 - cgroup2 \\\n0 - cgroup x memory"s},
                    odd_text_case{"fillwatch_meminfo_cut_short", FILLWATCH, "/proc/meminfo",
                                  "MemTotal: 99999999999999999999999 kB\nMemAvailable:"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
