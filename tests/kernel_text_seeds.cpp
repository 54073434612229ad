// Writes the fuzz target's seeds into the directory argv[1], emptied first:
// one file for each cgroup layout of the unit tests, with the other kernel
// files as the kernel writes them, in the order the fuzz target splits them.
// A directory that exists is emptied only if it holds the mark that this
// program leaves in what it makes, so that a wrong argument removes nothing.
#include <filesystem>
#include <fstream>
#include <iostream>

#include "kernel_texts.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: kernel_text_seeds DIRECTORY\n";
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  const std::filesystem::path mark = dir / WORK_MARK;
  if (dir.empty() || (std::filesystem::exists(dir) && !std::filesystem::exists(mark))) {
    std::cerr << "kernel_text_seeds: refusing " << dir
              << ": it exists and is not a directory of seeds (no " WORK_MARK " in it)\n";
    return 2;
  }
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  std::ofstream(mark).flush();
  for (const layout_case& c : cgroup_layouts) {
    std::ofstream seed(dir / c.name, std::ios::binary);
    for (const std::string& text : {c.proc_self_cgroup, c.mountinfo, meminfo_text, status_text,
                                    std::string("4294967296\n"), std::string("3221225472\n")})
      seed << text << '\0';
    seed << memory_stat_text << '\0' << "2\n";
    if (!seed) {
      std::cerr << "kernel_text_seeds: cannot write " << (dir / c.name) << '\n';
      return 1;
    }
  }
  return 0;
}
