// The engine of experiments/try, and the one reader of its files:
//   try ARGS...   (started under the name "try", by experiments/try, with
//                 DEMOS_TRY_SOURCES the tree it belongs to) experiments/try's
//                 own command: `experiments/try --help` says what it takes
//   runner describe [--as cmake] --judges DIR FILE...
//       reads and checks each experiment (NAME.patch) with its judge, or
//       each judge's file, and says what its fields give: in words, or as
//       CMake's set() for the build, after try's statuses and its bound
//   runner list --judges DIR FILE...   the experiments as a table
//   runner room [ROOT...]   the room (room.hpp): "MiB<TAB>what binds"
// A file found wrong is told as "FILE:LINE: FIELD: why", status 2. Its
// messages start with the name it was started under.
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "describe.hpp"
#include "room.hpp"
#include "shown.hpp"
#include "status.hpp"
#include "try.hpp"

namespace {

int runner_usage() {
  std::cerr << me() << ": usage: see the top of runner/main.cpp\n";
  return usage_wrong;
}

// describe and list: --as cmake, --judges DIR, then the files.
int describe_command(const std::vector<std::string>& args, bool as_table) {
  std::string judges;
  bool cmake = false;
  std::vector<std::string> files;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--as" && i + 1 < args.size() && args[i + 1] == "cmake" && !as_table)
      cmake = true, ++i;
    else if (args[i] == "--judges" && i + 1 < args.size())
      judges = args[++i];
    else if (args[i].starts_with("--"))
      return runner_usage();
    else
      files.push_back(args[i]);
  }
  if (judges.empty() || files.empty()) return runner_usage();
  return describe(files, judges,
                  as_table ? described_as::table
                  : cmake  ? described_as::cmake
                           : described_as::words);
}

int room_command(const std::vector<std::string>& roots) {
  const auto print = [](const room& r) {
    std::cout << (r.bytes >> 20) << "\t" << r.binding << "\n";
  };
  if (roots.empty()) print(room_now());
  for (const std::string& root : roots) print(room_at(root));
  return std::cout.flush() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 0) {
    me() = argv[0];
    me().erase(0, me().rfind('/') + 1);
  }
  const std::vector<std::string> args(argv + std::min(argc, 1), argv + argc);
  try {
    if (me() == "try") {
      const char* sources = std::getenv("DEMOS_TRY_SOURCES");
      if (!sources || !*sources) {
        std::cerr << "try: DEMOS_TRY_SOURCES: not set: start try as experiments/try\n";
        return usage_wrong;
      }
      const std::string tree = sources;
      // Not handed on to the programs it runs.
      unsetenv("DEMOS_TRY_SOURCES");
      return try_command(args, tree);
    }
    const std::string command = args.empty() ? "" : args[0];
    const std::vector<std::string> rest(args.begin() + std::min<std::size_t>(args.size(), 1),
                                        args.end());
    if (command == "room") return room_command(rest);
    if (command == "describe" || command == "list")
      return describe_command(rest, command == "list");
    return runner_usage();
  } catch (const std::exception& x) {
    std::cerr << me() << ": " << x.what() << "\n";
    return 1;
  }
}
