// A judge is its file (experiments/judges/NAME): read as strictly as a
// lesson, each wrong field told with its line; run with the options its
// file gives, the symbolizer's path among them; and, for every judge of the
// tree, the rest that no file can say present: its presets, its workflow in
// the README's test command, its packages installed by CI.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "child.hpp"
#include "experiment.hpp"
#include "fields.hpp"
#include "half.hpp"
#include "judge.hpp"
#include "temp_dir.hpp"

namespace {

const std::string judges_dir = std::string(EXPERIMENTS_DIR) + "/judges";

struct judge_case {
  const char* name;
  const char* text;     // the file, after its "name: plain\n" line
  const char* message;  // after the file's path; "" for a judge read without a word
  friend void PrintTo(const judge_case& c, std::ostream* os) { *os << c.name; }
};

const judge_case judge_cases[] = {
    {"Plain", "speaks: found\n", ""},
    {"HeardByItsCountAlone", "counts: ERROR SUMMARY:\n", ""},
    {"HeardByASignalAlone", "speaks by signal: ABRT\n", ""},
    {"NeverHeard", "env: A=1\n", ": no \"speaks\" field: it would never be heard"},
    {"MisspeltField", "speaks: found\nexcerpt frmes: 3\n",
     ":3: excerpt frmes: no such field (did you mean \"excerpt frames\"?)"},
    {"GivenTwice", "speaks: found\nhalts: yes\nhalts: no\n",
     ":4: halts: given twice, first on line 3"},
    {"ATextAnyLineHolds", "speaks: found\nfails: ^*\n",
     ":3: fails: a text that any line holds: ^*"},
    {"TableNotInMiB", "speaks: found\ntable: 4.5 GiB\n",
     ":3: table: not a number of MiB (\"4608 MiB\"): 4.5 GiB"},
    {"FramesNotANumber", "speaks: found\nexcerpt frames: four\n",
     ":3: excerpt frames: not a number: four"},
    {"BuildNotASetting", "speaks: found\nbuild: debug\n", ":3: build: not NAME=VALUE: debug"},
    {"ToolWithoutItsPackage", "speaks: found\ntool: valgrind\n",
     ":3: tool: not \"TOOL PACKAGE\": valgrind"},
    // The line told is the wrong value's own.
    {"SecondEnvWrong", "speaks: found\nenv: A=1\nenv: =2\n", ":4: env: not NAME=value: =2"},
    {"OptionVariableNotAName", "speaks: found\noption variables: tsan_options\n",
     ":3: option variables: not a variable's name: tsan_options"},
    {"MemoryOptionMalformed",
     "speaks: found\noption variables: TSAN_OPTIONS\nmemory option: TSAN_OPTIONS 1536\n",
     ":4: memory option: not \"VARIABLE option MiB\": TSAN_OPTIONS 1536"},
    // Its bound would take the place of the options the judge's env gives.
    {"MemoryOptionInAnotherVariable",
     "speaks: found\noption variables: ASAN_OPTIONS\nmemory option: TSAN_OPTIONS memory_limit_mb "
     "1536\n",
     ":4: memory option: TSAN_OPTIONS is not among its \"option variables\", so its bound would "
     "replace the "
     "options given"},
    {"HaltsNeitherYesNorNo", "speaks: found\nhalts: maybe\n",
     ":3: halts: neither yes nor no: maybe"},
    {"StopByAnUnknownSignal", "speaks: found\nstop: HUP\n",
     ":3: stop: a signal it does not know (INT, TERM, KILL, ABRT): HUP"},
    {"UnknownSymbolizer", "speaks: found\nsymbolizer: addr2line\n",
     ":3: symbolizer: a tool it does not know to name frames with (llvm-symbolizer): addr2line"},
    {"ControlWithoutItsText", "speaks: found\ncontrol: racy\n",
     ":3: control: not \"PROGRAM TEXT\": racy"},
};

class JudgeFile : public testing::TestWithParam<judge_case> {};

TEST_P(JudgeFile, IsReadOrRefusedWithItsLineAndField) {
  const judge_case& c = GetParam();
  temp_dir dir;
  const std::string path = dir.path() + "/plain";
  std::ofstream(path) << "name: plain\n" << c.text;
  std::string error;
  const judge j = read_judge(path, error);
  EXPECT_EQ(error, *c.message ? path + c.message : "");
  if (!*c.message) {
    EXPECT_EQ(j.name, "plain");
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, JudgeFile, testing::ValuesIn(judge_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(JudgeFile, NoNameIsRefused) {
  temp_dir dir;
  const std::string path = dir.path() + "/plain";
  std::ofstream(path) << "speaks: found\n";
  std::string error;
  read_judge(path, error);
  EXPECT_EQ(error, path + ": no \"name\" field");
}

// Each field of a file of the tree lands where the rest of the runner looks.
TEST(JudgeFile, GivesEachFieldItsPlace) {
  std::string error;
  const judge t = read_judge(judges_dir + "/tsan", error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(t.option_variables, std::vector<std::string>{"TSAN_OPTIONS"});
  EXPECT_EQ(t.memory_variable, "TSAN_OPTIONS");
  EXPECT_EQ(t.below_need_mib, 1536U);
  EXPECT_EQ(t.symbolizer, "llvm-symbolizer");
  EXPECT_EQ(t.symbolizer_package, "llvm");
  EXPECT_EQ(t.symbolizer_option, "external_symbolizer_path");
  ASSERT_EQ(t.controls.size(), 1U);
  EXPECT_EQ(t.controls[0].program, "racy");
  EXPECT_EQ(t.controls[0].words, "WARNING: ThreadSanitizer: data race");
  EXPECT_TRUE(t.halts);
  EXPECT_EQ(t.excerpt.frames, 4U);
  EXPECT_TRUE(t.excerpt.to.in("SUMMARY: ThreadSanitizer: data race"));
  const judge h = read_judge(judges_dir + "/helgrind", error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(h.stop_signal, SIGINT);
  EXPECT_EQ(h.counts, "ERROR SUMMARY:");
  EXPECT_EQ(h.run.back(), "--suppressions=" + judges_dir + "/helgrind.supp");
  EXPECT_EQ(packages_of(h), std::vector<std::string>{"valgrind"});
  const judge a = read_judge(judges_dir + "/asan", error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(packages_of(a), (std::vector<std::string>{"libasan8", "libubsan1", "llvm"}));
}

// A half's environment as the program sees it: the judge's option
// variables joined where the judge and the lesson both give one, the
// others replaced, and the symbolizer's path in each that the judge sets.
TEST(HalfOptions, JoinTheJudgesOptionVariablesAndHandTheSymbolizer) {
  temp_dir dir;
  const std::string judges = dir.path() + "/judges";
  mkdir(judges.c_str(), 0755);
  std::ofstream(judges + "/plain")
      << "name: plain\noption variables: PLAIN_OPTIONS OTHER_OPTIONS\n"
         "env: PLAIN_OPTIONS=a=1\nenv: REPLACED=judge\nsymbolizer: llvm-symbolizer\n"
         "speaks: found\n";
  const std::string program = dir.path() + "/shows";
  std::ofstream(program) << "#!/bin/sh\nenv\n";
  chmod(program.c_str(), 0755);
  const std::string path = dir.path() + "/lesson.patch";
  std::ofstream(path)
      << "judge: plain\nprogram: ticktrio\ntakes out: nothing\ntells: nothing\nneed: 64 MiB\n"
         "event: its end\nuntil: end\nsays: found\nenv: PLAIN_OPTIONS=b=2\nenv: REPLACED=lesson\n";
  std::string error;
  const lesson l = read_lesson(path, judges, error);
  ASSERT_EQ(error, "");
  const run_result r =
      run_to_event(options_for(l, {program, "", "/the/compilers/llvm-symbolizer", 10}));
  // Each variable a line of its own, the first too.
  const std::string out = "\n" + r.out;
  EXPECT_NE(
      out.find("\nPLAIN_OPTIONS=a=1:b=2:external_symbolizer_path=/the/compilers/llvm-symbolizer\n"),
      std::string::npos)
      << r.out;
  EXPECT_NE(out.find("\nREPLACED=lesson\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("OTHER_OPTIONS="), std::string::npos) << "set by no one: " << r.out;
}

// The runtime of each judge of the tree that names its frames through a
// symbolizer is handed the compiler's own, by its option, in each of the
// variables its options are read from.
TEST(HalfOptions, HandEachSanitizerTheSymbolizersPath) {
  for (const std::string& name : judge_names(judges_dir)) {
    std::string error;
    lesson l;
    l.j = read_judge(judges_dir + "/" + name, error);
    ASSERT_EQ(error, "") << name;
    if (l.j.symbolizer.empty()) continue;
    const std::string tool = "/usr/lib/llvm-19/bin/" + l.j.symbolizer;
    const run_options o = options_for(l, {"program", "", tool, 1});
    int handed = 0;
    for (const std::string& variable : l.j.env) {
      const std::string var = variable.substr(0, variable.find('='));
      const std::string given = var + "=" + l.j.symbolizer_option + "=" + tool;
      EXPECT_NE(std::find(o.env.begin(), o.env.end(), given), o.env.end())
          << name << ": no " << given;
      EXPECT_NE(std::find(o.joined.begin(), o.joined.end(), var), o.joined.end())
          << name << ": " << var;
      ++handed;
    }
    EXPECT_GT(handed, 0) << name << " names a symbolizer but sets no option variable to hand it in";
  }
}

// A real run: clang's ThreadSanitizer names a frame only through
// llvm-symbolizer, which it looks for on PATH (and where Debian's build of
// it knows, /usr/bin/llvm-symbolizer-N: so here the frames of both runs are
// named). The run hands it the compiler's own, as it is given, here a
// wrapper of it that leaves a mark: the runtime must use that one. Its
// report is of a mutex unlocked that no one locked, which it tells every
// time (clang 14's runtime misses racy.cpp's race now and then).
#ifdef CLANG_CXX
TEST(HalfOptions, HandClangsThreadSanitizerItsSymbolizerInARealRun) {
  if (sizeof(CLANG_CXX) == 1)
    GTEST_SKIP() << "no clang++ (Debian package clang) to build a ThreadSanitizer program";
  temp_dir dir;
  const std::string source = dir.path() + "/unlock.cpp", program = dir.path() + "/unlock";
  std::ofstream(source)
      << "#include <pthread.h>\nint main() {\n  pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;\n"
         "  pthread_mutex_unlock(&m);\n}\n";
  run_options build(
      {CLANG_CXX, "-std=c++20", "-fsanitize=thread", "-g", "-O1", source, "-o", program});
  build.deadline = std::chrono::minutes(2);
  if (const run_result b = run_to_event(build); !b.exited || b.status != 0)
    GTEST_SKIP() << "clang's ThreadSanitizer runtime is missing (Debian package libclang-rt-dev): "
                 << b.err;
  run_options ask({CLANG_CXX, "-print-prog-name=llvm-symbolizer"});
  const std::string asked = run_to_event(ask).out, own = asked.substr(0, asked.find('\n'));
  if (!own.starts_with('/') || access(own.c_str(), X_OK) != 0)
    GTEST_SKIP() << "clang has no llvm-symbolizer of its own (Debian package llvm)";
  const std::string mark = dir.path() + "/used", wrapper = dir.path() + "/bin/llvm-symbolizer";
  mkdir((dir.path() + "/bin").c_str(), 0755);
  std::ofstream(wrapper) << "#!/bin/sh\n: >'" << mark << "'\nexec '" << own << "' \"$@\"\n";
  chmod(wrapper.c_str(), 0755);
  std::string error;
  lesson l;
  l.j = read_judge(judges_dir + "/tsan", error);
  ASSERT_EQ(error, "");
  l.e.program = "unlock";
  l.e.need_mib = 2048;
  for (const std::string& symbolizer : {std::string(), wrapper}) {
    run_options o = options_for(l, {program, "", symbolizer, 120});
    o.env.push_back("PATH=" + dir.path() + "/nothing");
    const run_result r = run_to_event(o);
    ASSERT_TRUE(spoke(l.j, r.err))
        << "status " << r.status << (r.exited ? "" : ", ended by a signal")
        << (r.hit_deadline ? ", at its deadline" : "")
        << (r.hit_memory_cap ? ", at its memory cap" : "") << "; its standard error:\n"
        << r.err << "its output:\n"
        << r.out;
    EXPECT_EQ(access(mark.c_str(), F_OK) == 0, !symbolizer.empty())
        << (symbolizer.empty() ? "a symbolizer of the test's used, though none was handed"
                               : "the handed symbolizer was not used: " + symbolizer)
        << "; the report:\n"
        << r.err;
    if (!symbolizer.empty()) {
      EXPECT_FALSE(frames_unnamed(l.j, r.err)) << r.err;
    }
  }
}
#endif

// A JSON value, enough of it for CMakePresets.json: a string, or an array,
// or an object; numbers and true, false and null as written.
struct json {
  std::string text;
  std::vector<json> items;        // an array's, or an object's values
  std::vector<std::string> keys;  // an object's keys, one for each of its items
  const json* at(const std::string& key) const;
  std::string text_at(const std::string& key) const;
};

const json* json::at(const std::string& key) const {
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i] == key) return &items[i];
  return nullptr;
}

std::string json::text_at(const std::string& key) const { return at(key) ? at(key)->text : ""; }

class json_reader {
 public:
  explicit json_reader(const std::string& text) : s_(text) {}
  json value() {
    space();
    json v;
    if (at_ == s_.size()) throw std::runtime_error("JSON ends early");
    if (s_[at_] == '{') {
      for (++at_; space(), take('}') == false;) {
        take(',');
        space();
        std::string key = string();
        space();
        if (!take(':')) throw std::runtime_error("no ':' after \"" + key + "\"");
        v.keys.push_back(std::move(key));
        v.items.push_back(value());
        space();
      }
    } else if (s_[at_] == '[') {
      for (++at_; space(), take(']') == false;) {
        take(',');
        v.items.push_back(value());
      }
    } else if (s_[at_] == '"') {
      v.text = string();
    } else {
      const std::size_t end = s_.find_first_of(",]} \n\t\r", at_);
      v.text = s_.substr(at_, end - at_);
      at_ = end;
    }
    return v;
  }

 private:
  void space() {
    while (at_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[at_]))) ++at_;
  }
  bool take(char c) {
    if (at_ < s_.size() && s_[at_] == c) return ++at_, true;
    return false;
  }
  std::string string() {
    if (!take('"')) throw std::runtime_error("no string at byte " + std::to_string(at_));
    std::string out;
    for (; at_ < s_.size() && s_[at_] != '"'; ++at_) {
      if (s_[at_] == '\\') ++at_;
      out += s_.at(at_);
    }
    if (!take('"')) throw std::runtime_error("a string without its end");
    return out;
  }
  const std::string& s_;
  std::size_t at_ = 0;
};

const json* preset(const json& presets, const char* kind, const std::string& name) {
  if (const json* list = presets.at(kind))
    for (const json& p : list->items)
      if (p.text_at("name") == name) return &p;
  return nullptr;
}

// The DEMOS_JUDGE a configure preset gives, its own or the first that a
// preset it inherits gives.
std::optional<std::string> judge_of(const json& presets, const json& p) {
  if (const json* vars = p.at("cacheVariables"))
    if (const json* v = vars->at("DEMOS_JUDGE"))
      return v->at("value") ? v->text_at("value") : v->text;
  if (const json* from = p.at("inherits")) {
    std::vector<json> parents = from->items;
    if (parents.empty()) parents.push_back(*from);
    for (const json& parent : parents)
      if (const json* q = preset(presets, "configurePresets", parent.text))
        if (auto j = judge_of(presets, *q)) return j;
  }
  return std::nullopt;
}

// The names of the presets of `kind` whose configurePreset is `configure`.
std::vector<std::string> presets_on(const json& presets, const char* kind,
                                    const std::string& configure) {
  std::vector<std::string> names;
  if (const json* list = presets.at(kind))
    for (const json& p : list->items)
      if (p.text_at("configurePreset") == configure) names.push_back(p.text_at("name"));
  return names;
}

bool has(const std::vector<std::string>& list, const std::string& what) {
  return std::find(list.begin(), list.end(), what) != list.end();
}

// The workflow of a judge: the configure preset that sets DEMOS_JUDGE to
// it, the build and test presets of that, and a workflow of those three
// steps; or what it lacks.
std::string workflow_of(const json& presets, const std::string& name, std::string& lacks) {
  std::string configure;
  if (const json* list = presets.at("configurePresets"))
    for (const json& p : list->items)
      if (p.text_at("hidden") != "true" && judge_of(presets, p) == name)
        configure = p.text_at("name");
  if (configure.empty()) {
    lacks = "no configure preset of CMakePresets.json sets DEMOS_JUDGE to " + name;
    return "";
  }
  const std::vector<std::string> builds = presets_on(presets, "buildPresets", configure),
                                 tests = presets_on(presets, "testPresets", configure);
  if (builds.empty())
    lacks = "no build preset of its configure preset " + configure;
  else if (tests.empty())
    lacks = "no test preset of its configure preset " + configure;
  if (!lacks.empty()) return "";
  if (const json* list = presets.at("workflowPresets"))
    for (const json& w : list->items) {
      const json* steps = w.at("steps");
      if (!steps) continue;
      std::vector<std::string> kinds;
      for (const json& s : steps->items)
        if (const std::string type = s.text_at("type"), step = s.text_at("name");
            (type == "configure" && step == configure) || (type == "build" && has(builds, step)) ||
            (type == "test" && has(tests, step)))
          kinds.push_back(type);
      if (has(kinds, "configure") && has(kinds, "build") && has(kinds, "test"))
        return w.text_at("name");
    }
  lacks =
      "no workflow preset that configures, builds and tests with its configure preset " + configure;
  return "";
}

// The README's test command, which .ci/run runs: the indented line that
// starts it.
std::string readme_test_command() {
  std::istringstream in(read_file(README));
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("    cmake --workflow --preset release &&")) return line.substr(4) + " ";
  return "";
}

// The packages .ci/run installs: the words of each packages=(...) and packages+=(...).
std::vector<std::string> ci_packages() {
  const std::string run = read_file(std::string(SOURCE_DIR) + "/.ci/run");
  std::vector<std::string> out;
  for (const char* list : {"packages=(", "packages+=("})
    for (std::size_t at = run.find(list); at != std::string::npos; at = run.find(list, at + 1)) {
      const std::size_t from = at + std::string(list).size();
      std::istringstream words(run.substr(from, run.find(')', from) - from));
      for (std::string w; words >> w;) out.push_back(w);
    }
  return out;
}

class TreeJudge : public testing::TestWithParam<std::string> {};

// A judge file without its presets has its lessons read, and never run by
// any build; nor by CI, where its workflow is not in the README's command.
TEST_P(TreeJudge, HasItsPresetsAndItsWorkflowInTheReadmesTestCommand) {
  const std::string& name = GetParam();
  const json presets =
      json_reader(read_file(std::string(SOURCE_DIR) + "/CMakePresets.json")).value();
  std::string lacks;
  const std::string workflow = workflow_of(presets, name, lacks);
  ASSERT_NE(workflow, "") << "the judge experiments/judges/" << name
                          << " lacks its preset: " << lacks << "; no build runs its lessons";
  const std::string command = readme_test_command();
  ASSERT_NE(command, "") << "no test command in the README";
  EXPECT_NE(command.find("cmake --workflow --preset " + workflow + " "), std::string::npos)
      << "the judge experiments/judges/" << name
      << " lacks its workflow (cmake --workflow --preset " << workflow
      << ") in the README's test command, which CI runs: " << command;
}

TEST_P(TreeJudge, NamesOnlyPackagesThatCiInstalls) {
  const std::string& name = GetParam();
  std::string error;
  const judge j = read_judge(judges_dir + "/" + name, error);
  ASSERT_EQ(error, "");
  const std::vector<std::string> installed = ci_packages();
  ASSERT_FALSE(installed.empty()) << "no packages=(...) in .ci/run";
  for (const std::string& package : packages_of(j))
    EXPECT_TRUE(has(installed, package))
        << "the judge experiments/judges/" << name << " names the package " << package
        << ", which .ci/run does not install (its packages=(...))";
}

INSTANTIATE_TEST_SUITE_P(Judges, TreeJudge, testing::ValuesIn(judge_names(judges_dir)),
                         [](const auto& info) { return info.param; });

}  // namespace
