// The readers of the lesson and judge files take any file without a crash:
// a table of files, each bad in one way (or good, beside them), with the
// message it must give. Each is read by the reader functions and by the
// runner itself, `runner describe`, which must end with status 2 and that
// one message.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "as_a_user.hpp"
#include "experiment.hpp"
#include "fields.hpp"
#include "judge.hpp"
#include "run.hpp"
#include "temp_dir.hpp"

namespace {

const std::string good_lesson =
    "# A lesson.\njudge: plain\nprogram: ticktrio\ntakes out: nothing\ntells: nothing\nneed: 64 "
    "MiB\n"
    "event: never\nuntil: output \"never\"\nsays: found\n";                              // 9 lines
const std::string hunk = "diff --git a/x b/x\n--- a/x\n+++ b/x\n@@ -1 +1 @@\n-a\n+b\n";  // 6 lines
const std::string good_judge = "# A judge.\nname: plain\nspeaks: found\n";               // 3 lines

// `text` with the `line`-th line (from 1) replaced by `with`, which ends
// with its own newline, if any.
std::string with_line(std::string text, int line, const std::string& with) {
  std::size_t at = 0;
  for (int n = 1; n < line; ++n) at = text.find('\n', at) + 1;
  return text.replace(at, text.find('\n', at) + 1 - at, with);
}

std::string without_last_newline(std::string text) {
  text.pop_back();
  return text;
}

enum class made { text, directory, fifo, missing, unreadable };
enum class judges_dir { good, missing, a_file, unreadable };

struct file_case {
  std::string name;
  bool judge;  // a judge's file; else a lesson's, NAME.patch
  std::string text;
  std::string message;  // "" for a good file; FILE and JUDGES stand for their paths
  made how = made::text;
  judges_dir judges = judges_dir::good;
  friend void PrintTo(const file_case& c, std::ostream* os) { *os << c.name; }
};

std::vector<file_case> file_cases() {
  const std::string megabyte(1000000, 'a');
  const std::string no_newline = ": no newline at the end of the file";
  const std::string too_long = ": a line longer than the 4096 bytes a line may have";
  std::string large;
  while (large.size() <= largest_file) large += "# " + std::string(100, 'a') + "\n";
  return {
      {"GoodLesson", false, good_lesson, ""},
      {"GoodLessonWithItsPatch", false, good_lesson + "\n" + hunk, ""},
      {"GoodLessonInUtf8", false,
       with_line(good_lesson, 5,
                 "tells: a race \xe2\x80\x94 \xe2\x80\x9cso\xe2\x80\x9d \xf0\x9d\x84\x9e\n"),
       ""},
      {"GoodLessonWithALineOfTheMostBytes", false,
       with_line(good_lesson, 5, "tells: " + std::string(4096 - 7, 'x') + "\n"), ""},
      {"GoodJudge", true, good_judge, ""},
      {"EmptyLesson", false, "", "FILE: an empty file, which gives no field"},
      {"EmptyJudge", true, "", "FILE: an empty file, which gives no field"},
      {"LessonWithANulByte", false,
       with_line(good_lesson, 4, std::string("takes out: no\0thing\n", 20)),
       "FILE:4: not text but binary: a NUL byte at column 14"},
      {"JudgeWithANulByte", true, std::string("\0", 1) + good_judge,
       "FILE:1: not text but binary: a NUL byte at column 1"},
      {"LessonNotUtf8", false, with_line(good_lesson, 5, "tells: \xff\n"),
       "FILE:5: not UTF-8 text: the byte 0xff at column 8"},
      {"LessonWithAnOverlongUtf8", false, with_line(good_lesson, 5, "tells: \xc0\xaf\n"),
       "FILE:5: not UTF-8 text: the byte 0xc0 at column 8"},
      {"LessonWithASurrogate", false, with_line(good_lesson, 5, "tells: a\xed\xa0\x80\n"),
       "FILE:5: not UTF-8 text: the byte 0xed at column 9"},
      {"LessonWithUtf8CutByItsLineEnd", false, with_line(good_lesson, 5, "tells: \xe2\x82\n"),
       "FILE:5: not UTF-8 text: the byte 0xe2 at column 8"},
      {"JudgeInLatin1", true, with_line(good_judge, 2, "name: pl\xe9in\n"),
       "FILE:2: not UTF-8 text: the byte 0xe9 at column 9"},
      {"LessonWithAControlCharacter", false, with_line(good_lesson, 5, "tells: \x1b[31mred\n"),
       "FILE:5: not text: the control character 0x1b at column 8"},
      {"LessonWithCarriageReturns", false, with_line(good_lesson, 1, "# A lesson.\r\n"),
       "FILE:1: a carriage return at column 12: a line ends with a newline alone"},
      {"LessonIsADirectory", false, "", "FILE: cannot be read: a directory, not a file",
       made::directory},
      {"JudgeIsADirectory", true, "", "FILE: cannot be read: a directory, not a file",
       made::directory},
      {"LessonIsAFifo", false, "", "FILE: cannot be read: not a regular file", made::fifo},
      {"LessonMissing", false, "", "FILE: cannot be read: No such file or directory",
       made::missing},
      {"JudgeMissing", true, "", "FILE: cannot be read: No such file or directory", made::missing},
      {"LessonUnreadable", false, good_lesson, "FILE: cannot be read: Permission denied",
       made::unreadable},
      // A "#" line, a field, a hunk, each last without its newline.
      {"LessonOfOneHashLineWithoutItsNewline", false, "# A lesson.", "FILE:1" + no_newline},
      {"LessonOfHashLinesWithoutTheLastNewline", false, "# A lesson.\n# Its second line.",
       "FILE:2" + no_newline},
      {"LessonEndingInAHashLineWithoutItsNewline", false, good_lesson + "# The end.",
       "FILE:10" + no_newline},
      {"LessonEndingInAFieldWithoutItsNewline", false, without_last_newline(good_lesson),
       "FILE:9" + no_newline},
      {"LessonEndingInAHunkWithoutItsNewline", false,
       without_last_newline(good_lesson + "\n" + hunk), "FILE:16" + no_newline},
      {"JudgeEndingInAFieldWithoutItsNewline", true, without_last_newline(good_judge),
       "FILE:3" + no_newline},
      {"JudgeEndingInAHashLineWithoutItsNewline", true, good_judge + "# The end.",
       "FILE:4" + no_newline},
      // Lines of a megabyte.
      {"LessonWithAHashLineOfAMegabyte", false, "# " + megabyte + "\n" + good_lesson,
       "FILE:1" + too_long},
      {"LessonWithAFieldOfAMegabyte", false,
       with_line(good_lesson, 4, "takes out: " + megabyte + "\n"), "FILE:4" + too_long},
      {"LessonWithAHunkLineOfAMegabyte", false, good_lesson + "\n" + hunk + "+" + megabyte + "\n",
       "FILE:17" + too_long},
      {"JudgeWithALineOfAMegabyte", true, with_line(good_judge, 2, megabyte + "\n"),
       "FILE:2" + too_long},
      {"LessonOfMoreThanAMebibyte", false, large,
       "FILE: cannot be read: larger than 1 MiB, more than a file of fields may be"},
      // The judges' directory, where a lesson's judge is looked for.
      {"JudgesDirectoryMissing", false, good_lesson,
       "JUDGES: the judges' directory cannot be read: No such file or directory", made::text,
       judges_dir::missing},
      {"JudgesDirectoryAFile", false, good_lesson,
       "JUDGES: the judges' directory cannot be read: Not a directory", made::text,
       judges_dir::a_file},
      {"JudgesDirectoryUnreadable", false, good_lesson,
       "JUDGES: the judges' directory cannot be read: Permission denied", made::text,
       judges_dir::unreadable},
  };
}

// Whether the caller may read what it was just denied: not root, whose
// checks run as another user, but a process with CAP_DAC_OVERRIDE.
bool reads_anything(const std::string& denied) {
  return geteuid() != 0 && access(denied.c_str(), R_OK) == 0;
}

class BadFile : public testing::TestWithParam<file_case> {
 protected:
  void SetUp() override {
    const file_case& c = GetParam();
    unreadable = c.how == made::unreadable || c.judges == judges_dir::unreadable;
    // Open to the user that root's checks of an unreadable file run as.
    if (unreadable) chmod(dir.path().c_str(), 0755);
    judges = dir.path() + "/judges";
    ASSERT_EQ(mkdir(judges.c_str(), 0755), 0);
    std::ofstream(judges + "/plain") << good_judge;
    if (c.judges == judges_dir::missing) {
      judges = dir.path() + "/none";
    } else if (c.judges == judges_dir::a_file) {
      judges += "/plain";
    } else if (c.judges == judges_dir::unreadable) {
      chmod(judges.c_str(), 0);
      if (reads_anything(judges))
        GTEST_SKIP() << "needs a user that cannot read a directory of mode 000";
    }
    path = c.judge ? judges + "/wrong" : dir.path() + "/lesson.patch";
    if (c.judges == judges_dir::a_file || c.judges == judges_dir::unreadable)
      path = dir.path() + "/lesson.patch";
    if (c.how == made::directory) {
      ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
    } else if (c.how == made::fifo) {
      ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    } else if (c.how != made::missing) {
      std::ofstream(path, std::ios::binary) << c.text;
    }
    if (c.how == made::unreadable) {
      chmod(path.c_str(), 0);
      if (reads_anything(path)) GTEST_SKIP() << "needs a user that cannot read a file of mode 000";
    }
    expected = c.message;
    for (const auto& [word, by] :
         {std::pair{std::string("FILE"), path}, std::pair{std::string("JUDGES"), judges}})
      if (const std::size_t at = expected.find(word); at != std::string::npos)
        expected.replace(at, word.size(), by);
  }
  void TearDown() override { chmod(judges.c_str(), 0755); }

  // The check, as a user whom mode 000 stops where the file is unreadable.
  std::string checked(const std::function<std::string()>& check) {
    return unreadable ? as_a_user(check) : check();
  }

  temp_dir dir;
  bool unreadable = false;
  std::string judges, path, expected;
};

TEST_P(BadFile, IsRefusedByItsReader) {
  const auto start = std::chrono::steady_clock::now();
  const std::string error = checked([&] {
    std::string error;
    if (GetParam().judge)
      read_judge(path, error);
    else
      read_lesson(path, judges, error);
    return error;
  });
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  EXPECT_EQ(error, expected);
}

// Its status, what it wrote on standard error, and whether standard output
// told the file read.
TEST_P(BadFile, IsRefusedByTheRunnerWithStatus2) {
  const auto reaches_the_runner = [] { return std::string(access(RUNNER, X_OK) == 0 ? "" : "no"); };
  if (unreadable && geteuid() == 0 && !as_a_user(reaches_the_runner).empty())
    GTEST_SKIP() << "needs the runner " RUNNER
                    " within the reach of the user nobody, whom root's check of an "
                    "unreadable file runs as";
  const std::string said = checked([&] {
    run_options o({RUNNER, "describe", "--judges", judges, path});
    o.argv0 = "runner";
    o.env = {"PWD=/"};  // its paths as given, not shortened to where ctest was started
    o.deadline = std::chrono::seconds(20);
    const run_result r = run_to_event(o);
    return (r.exited ? "status " : "signal ") + std::to_string(r.status) + ", " + r.err +
           (r.out.find(": read and checked") != std::string::npos ? "read" : r.out);
  });
  EXPECT_EQ(said, expected.empty() ? "status 0, read" : "status 2, runner: " + expected + "\n");
}

// A judge's "{judges}" is its directory's path, which may hold that word
// too: the runner reads the file and ends.
TEST(JudgeFile, InADirectoryNamedLikeItsPlaceholderIsRead) {
  temp_dir dir;
  const std::string judges = dir.path() + "/{judges}";
  ASSERT_EQ(mkdir(judges.c_str(), 0755), 0);
  std::ofstream(judges + "/plain") << "name: plain\nrun: {judges}/tool\nspeaks: found\n";
  run_options o({RUNNER, "describe", "--judges", judges, judges + "/plain"});
  o.env = {"PWD=/"};
  o.deadline = std::chrono::seconds(10);
  const run_result r = run_to_event(o);
  EXPECT_FALSE(r.hit_deadline) << "the runner did not end";
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("run: '" + judges + "/tool'"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadFile, testing::ValuesIn(file_cases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
