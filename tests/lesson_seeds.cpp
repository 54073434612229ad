// Writes the lesson fuzz target's seeds into the directory argv[1], emptied
// first: for each lesson's file of the FILEs (NAME.patch), its text, a NUL
// and the text of the judge's file it names in JUDGES; for each judge's
// file, a NUL and its text: in the order the fuzz target splits them.
// A directory that exists is emptied only if it holds the mark that this
// program leaves in what it makes, so that a wrong argument removes nothing.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "experiment.hpp"
#include "fields.hpp"

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: lesson_seeds DIRECTORY JUDGES FILE...\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::filesystem::path mark = dir / WORK_MARK;
  if (dir.empty() || (std::filesystem::exists(dir) && !std::filesystem::exists(mark))) {
    std::cerr << "lesson_seeds: refusing " << dir
              << ": it exists and is not a directory of seeds (no " WORK_MARK << " in it)\n";
    return 2;
  }
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(mark).flush();
  for (int i = 3; i < argc; ++i) {
    const std::string path = argv[i];
    const std::string text = read_file(path);
    if (text.empty()) {
      std::cerr << "lesson_seeds: cannot read " << path << "\n";
      return 1;
    }
    std::string seed = '\0' + text;
    if (path.ends_with(".patch")) {
      std::string error;
      const experiment e = read_experiment(path, error);
      seed = text + '\0' + (e.judge.empty() ? "" : read_file(std::string(argv[2]) + "/" + e.judge));
    }
    const std::string name = std::filesystem::path(path).filename().string();
    const std::filesystem::path file = dir / (std::to_string(i - 2) + "-" + name);
    std::ofstream out(file, std::ios::binary);
    if (!(out << seed) || !out.flush()) {
      std::cerr << "lesson_seeds: cannot write " << file << "\n";
      return 1;
    }
  }
  return 0;
}
