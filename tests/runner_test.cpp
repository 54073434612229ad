// The runner's own reading of the files, before anything is copied or
// built: a handful of experiments, each good or wrong in one way, with the
// message a wrong one must give; and a run of a half as the runner starts
// it, which must have its judge's environment, its conditions and try's
// bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "experiment.hpp"
#include "fields.hpp"
#include "half.hpp"
#include "temp_dir.hpp"

namespace {

const std::string fine = R"(# Growing replaces the row storage while the observer reads it.
judge: tsan
program: growwatch
takes out: the observer's lock
tells: a data race between observe and the growth
need: 4608 MiB
event: 17 growth reports
until: output "capacity grow: " 17
says: WARNING: ThreadSanitizer: data race
says:  observe(
)";

struct file_case {
  const char* name;
  const char* line;  // in `fine`, or "" to add `with` at its end
  const char* with;
  const char* message;  // what follows "FILE:" in the error; empty for a good file
  friend void PrintTo(const file_case& c, std::ostream* os) { *os << c.name; }
};

const file_case file_cases[] = {
    {"Good", "", "", ""},
    // git applies the patch from its first "diff --git" on; nothing after
    // it is a field, nor wrong as one.
    {"GoodWithItsPatch", "",
     "condition: one processor\n\ndiff --git a/observer/fn.cpp b/observer/fn.cpp\nindex 1..2 "
     "100644\n"
     "--- a/observer/fn.cpp\n+++ b/observer/fn.cpp\n@@ -1 +1 @@\n-  judge: nonsense\n+need: lots\n",
     ""},
    {"GoodInTheJudgesLanguage", "says:  observe(", "says: ^    #* observe(", ""},
    {"MisspeltRequiredField", "judge: tsan", "judeg: tsan",
     "2: judeg: no such field (did you mean \"judge\"?)"},
    {"MisspeltOptionalField", "", "conditon: output to /dev/full",
     "11: conditon: no such field (did you mean \"condition\"?)"},
    {"UnknownCondition", "", "condition: one processer",
     "11: condition: not one it knows (one processor; new threads idle [after \"TEXT\"]; name of N "
     "characters; "
     "output to PATH): one processer (did you mean \"one processor\"?)"},
    {"MalformedStep", "until: output \"capacity grow: \" 17",
     "until: ouptut \"capacity grow: \" 17",
     "8: until: not a step (output \"TEXT\" [N], error \"TEXT\" [N], join, lines N, end [STATUS]): "
     "ouptut \"capacity grow: \" 17 (did you mean \"output\"?)"},
    {"StepWithoutItsQuotes", "until: output \"capacity grow: \" 17", "until: output capacity grow",
     "8: until: not a step (output \"TEXT\" [N], error \"TEXT\" [N], join, lines N, end [STATUS]): "
     "output capacity grow"},
    {"NeedNotANumber", "need: 4608 MiB", "need: 4.5 GiB",
     "6: need: not a number of MiB (\"4608 MiB\"): 4.5 GiB"},
    {"LineThatIsNoField", "", "the observer reads freed memory",
     "11: neither a field (\"key: value\") nor a \"#\" line: the observer reads freed memory"},
    {"FieldGivenTwice", "", "program: fillwatch", "11: program: given twice, first on line 3"},
    {"UnknownProgram", "program: growwatch", "program: growatch",
     "3: program: not one of growwatch, fillwatch, ticktrio: growatch (did you mean "
     "\"growwatch\"?)"},
    {"RequiredFieldMissing", "event: 17 growth reports\n", "", " no \"event\" field"},
    {"NoSuchJudge", "judge: tsan", "judge: tsna",
     "2: judge: no judge JUDGES/tsna (did you mean \"tsan\"?)"},
    // The judge's report must hold every "says": one that names nothing
    // the judge writes when it speaks could never be found.
    {"SaysNothingTheJudgeWrites", "says: WARNING: ThreadSanitizer: data race", "says: data race",
     "9: says: none of them holds what ThreadSanitizer writes when it speaks (WARNING: "
     "ThreadSanitizer, ...), "
     "so no report of it could hold them"},
};

class LessonFile : public testing::TestWithParam<file_case> {};

TEST_P(LessonFile, IsReadOrRefusedWithItsLineAndField) {
  const file_case& c = GetParam();
  std::string text = fine;
  if (*c.line) {
    const std::size_t at = text.find(c.line);
    ASSERT_NE(at, std::string::npos) << c.line;
    text.replace(at, std::string(c.line).size(), c.with);
  } else {
    text += c.with;
    if (!text.ends_with('\n')) text += '\n';
  }
  temp_dir dir;
  const std::string path = dir.path() + "/lesson.patch",
                    judges = std::string(EXPERIMENTS_DIR) + "/judges";
  std::ofstream(path) << text;
  const auto start = std::chrono::steady_clock::now();
  std::string error;
  const lesson l = read_lesson(path, judges, error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  std::string message = c.message;
  if (const std::size_t at = message.find("JUDGES"); at != std::string::npos)
    message.replace(at, 6, judges);
  if (message.empty()) {
    EXPECT_EQ(error, "");
    EXPECT_EQ(l.e.program, "growwatch");
    EXPECT_EQ(l.e.need_mib, 4608U);
    ASSERT_EQ(l.e.until.size(), 1U);
    EXPECT_EQ(l.e.until[0].count, 17U);
    EXPECT_EQ(l.e.says.size(), 2U);
    EXPECT_EQ(l.j.name, "ThreadSanitizer");
  } else {
    EXPECT_EQ(error, path + ":" + message);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, LessonFile, testing::ValuesIn(file_cases),
                         [](const auto& info) { return std::string(info.param.name); });

std::vector<std::string> tree_experiments() {
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::directory_iterator(EXPERIMENTS_DIR))
    if (entry.path().extension() == ".patch") paths.push_back(entry.path().string());
  return paths;
}

// Text as the README and a file's "#" lines both give it: without
// Markdown's backticks, every run of spaces one space.
std::string plain(const std::string& text) {
  std::istringstream in(text);
  std::string out;
  for (std::string word; in >> word;) {
    word.erase(std::remove(word.begin(), word.end(), '`'), word.end());
    out += (out.empty() ? "" : " ") + word;
  }
  return out;
}

// The lines of a patch's hunks, in order, with an empty line between
// hunks so that no run of them crosses from one hunk into the next.
std::vector<std::string> hunk_lines(const std::string& patch) {
  std::vector<std::string> out;
  std::istringstream in(patch.substr(std::min(patch.find("\ndiff --git"), patch.size())));
  bool in_hunk = false;
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("@@")) {
      in_hunk = true;
      out.emplace_back();
    } else if (line.starts_with("diff --git")) {
      in_hunk = false;
    } else if (in_hunk && !line.empty() && (line[0] == ' ' || line[0] == '-' || line[0] == '+')) {
      out.push_back(line);
    }
  }
  return out;
}

// What is wrong with `block`, the README's diff of a lesson (its lines
// without their indent), as the lines of `patch`: each run of it between
// "..." lines must be lines of one hunk, in the patch's order, and
// together they must hold every line the patch takes out or puts in.
std::string block_against_patch(const std::vector<std::string>& block, const std::string& patch) {
  const std::vector<std::string> hunks = hunk_lines(patch);
  std::vector<std::string> changed, shown;
  for (const std::string& line : hunks)
    if (!line.empty() && line[0] != ' ') changed.push_back(line);
  auto from = hunks.begin();
  for (std::size_t i = 0; i < block.size();) {
    std::size_t end = i;
    while (end < block.size() && block[end] != "...") ++end;
    if (i == end) return "a \"...\" with no lines before it";
    const auto found = std::search(from, hunks.end(), block.begin() + i, block.begin() + end);
    if (found == hunks.end()) {
      // Name the first line from which the run is no longer the patch's.
      std::size_t k = i + 1;
      while (k < end && std::search(from, hunks.end(), block.begin() + i, block.begin() + k + 1) !=
                            hunks.end())
        ++k;
      return "not the patch's line, there and in that order: \"" + block[std::min(k, end - 1)] +
             "\"";
    }
    from = found + (end - i);
    for (std::size_t k = i; k < end; ++k)
      if (block[k].empty())
        return "an empty line";
      else if (block[k][0] != ' ')
        shown.push_back(block[k]);
    i = end + 1;
  }
  if (shown != changed) return "not every line the patch changes";
  return "";
}

// The indented block that comes first after `at` in `readme`, its lines
// without their 4 spaces.
std::vector<std::string> block_after(const std::string& readme, std::size_t at) {
  std::vector<std::string> block;
  std::istringstream in(readme.substr(at));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("    ")) {
      block.push_back(line.substr(4));
    } else if (!block.empty()) {
      break;
    }
  }
  return block;
}

// A lesson is written once, in its file: the README's paragraph on it
// ("**NAME.** ...") is its file's opening "#" lines, the block after that
// paragraph the lines its patch changes, and its row in the
// README's table what its fields give, for every experiment of the tree;
// a row of the table names one of them.
TEST(Readme, TellsEachLessonAsItsFileDoes) {
  const std::string readme = read_file(README);
  ASSERT_NE(readme, "");
  std::set<std::string> names;
  for (const std::string& path : tree_experiments()) {
    std::string error;
    const lesson l = read_lesson(path, std::string(EXPERIMENTS_DIR) + "/judges", error);
    ASSERT_EQ(error, "");
    names.insert(l.e.name);
    const std::string row =
        plain("| " + l.e.name + " | " + l.e.takes_out + " | " + l.j.name + " | " + l.e.program +
              " | " + std::to_string(l.e.need_mib) + " |");
    EXPECT_NE(plain(readme).find(row), std::string::npos)
        << "no row " << row << " in the README's table";
    const std::string head = "\n**" + l.e.name + ".** ";
    const std::size_t at = readme.find(head);
    ASSERT_NE(at, std::string::npos) << "no paragraph " << head.substr(1) << "... in the README";
    const std::string paragraph =
        readme.substr(at + head.size(), readme.find("\n\n", at) - at - head.size());
    EXPECT_EQ(plain(paragraph), plain(l.e.lesson))
        << l.e.name << ": the README's paragraph is not its file's";
    const std::vector<std::string> lines = block_after(readme, at + head.size() + paragraph.size());
    EXPECT_EQ(block_against_patch(lines, read_file(path)), "")
        << l.e.name
        << ": the README's lines of its patch, the block after its paragraph, are not its file's";
  }
  std::istringstream lines(readme);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with("| `")) {
      EXPECT_EQ(names.count(line.substr(3, line.find('`', 3) - 3)), 1U)
          << "a row of no experiment: " << line;
    }
}

// Every judge and experiment of the tree reads without a word.
TEST(LessonFiles, OfTheTreeAreRead) {
  for (const std::string& path : tree_experiments()) {
    std::string error;
    read_lesson(path, std::string(EXPERIMENTS_DIR) + "/judges", error);
    EXPECT_EQ(error, "") << path;
  }
}

// A judge's file is read as strictly as an experiment's.
TEST(JudgeFile, WithAMisspeltFieldIsRefused) {
  temp_dir dir;
  const std::string path = dir.path() + "/plain";
  std::ofstream(path) << "name: plain\nspeaks: found\nexcerpt frmes: 3\n";
  std::string error;
  read_judge(path, error);
  EXPECT_EQ(error, path + ":3: excerpt frmes: no such field (did you mean \"excerpt frames\"?)");
}

// A half as the runner runs it: a program that shows its environment and
// the processors it may use, then waits for good. Its event never comes,
// so only try's bound ends it.
struct half_run : testing::Test {
  temp_dir dir;
  std::string judges = dir.path() + "/judges";
  run_result run(const std::string& conditions) {
    mkdir(judges.c_str(), 0755);
    std::ofstream(judges + "/plain") << "name: plain\nenv: FROM_THE_JUDGE=1\nspeaks: found\n";
    const std::string program = dir.path() + "/shows";
    std::ofstream(program)
        << "#!/bin/sh\nenv\ngrep Cpus_allowed_list /proc/self/status\nexec sleep 60\n";
    chmod(program.c_str(), 0755);
    const std::string path = dir.path() + "/lesson.patch";
    std::ofstream(path)
        << "judge: plain\nprogram: ticktrio\ntakes out: nothing\ntells: nothing\nneed: 64 MiB\n"
           "event: never\nuntil: output \"never\"\nsays: found\nenv: FROM_THE_LESSON=1\n"
        << conditions;
    std::string error;
    const lesson l = read_lesson(path, judges, error);
    EXPECT_EQ(error, "");
    return run_to_event(options_for(l, {program, "", "", 1}));
  }
};

TEST_F(half_run, HasTheJudgesEnvAndTheLessonsAndEndsAtTrysBound) {
  const run_result r = run("");
  EXPECT_NE(r.out.find("\nFROM_THE_JUDGE=1\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("\nFROM_THE_LESSON=1\n"), std::string::npos) << r.out;
  EXPECT_TRUE(r.hit_deadline);
  EXPECT_LT(r.elapsed, std::chrono::seconds(5));
}

TEST_F(half_run, OnOneProcessorHasOne) {
  const run_result r = run("condition: one processor\n");
  const std::size_t at = r.out.find("Cpus_allowed_list:");
  ASSERT_NE(at, std::string::npos) << r.out;
  const std::string cpus = r.out.substr(at, r.out.find('\n', at) - at);
  EXPECT_EQ(cpus.find_first_of(",-"), std::string::npos) << cpus;
}

}  // namespace
