// memory_hog MIB: takes MIB MiB resident, then waits 30 s and ends; a
// stand-in for a program that takes more memory than its run may.
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  const std::size_t bytes = std::strtoull(argv[1], nullptr, 10) << 20;
  const std::unique_ptr<char[]> block(new char[bytes]);
  std::memset(block.get(), 1, bytes);
  std::this_thread::sleep_for(std::chrono::seconds(30));
  return block[bytes - 1] == 1 ? 0 : 1;
}
