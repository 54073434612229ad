// Gives a fuzz target's checks the seeds in the directory argv[1], and
// each seed again with bytes put in at every place: every byte value in
// turn, NUL and those above 127 among them. For the builds without
// libFuzzer (g++, another machine's compiler): any exception or failed
// check ends the run with a message or a trap. Its messages start with the
// name it was started under, kernel_text_replay or lesson_replay.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string me = std::filesystem::path(argc > 0 ? argv[0] : "replay").filename().string();
  if (argc != 2) {
    std::cerr << "usage: " << me << " SEED_DIRECTORY\n";
    return 2;
  }
  std::size_t inputs = 0;
  try {
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
      std::ifstream file(entry.path(), std::ios::binary);
      const std::string seed(std::istreambuf_iterator<char>(file), {});
      run(seed);
      ++inputs;
      // Each place gets a byte value of its own, cycling through all 256.
      for (std::size_t at = 0; at < seed.size(); ++at) {
        std::string changed = seed;
        changed[at] = static_cast<char>((at * 37 + seed.size()) % 256);
        run(changed);
        changed.insert(at, 1, static_cast<char>(0x80 + at % 128));
        run(changed);
        inputs += 2;
      }
    }
  } catch (const std::exception& e) {
    std::cerr << me << ": a reader threw: " << e.what() << "\n";
    return 1;
  }
  std::cout << me << ": " << inputs << " inputs, every check held\n";
  return inputs > 0 ? 0 : 1;
}
