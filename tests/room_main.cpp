// Prints the room (room.hpp) as "MiB<TAB>what binds", one line for each
// ROOT given (a fixture's directory) or, given none, for this process.
#include <cstdio>

#include "room.hpp"

namespace {

void print(const room& r) {
  std::printf("%llu\t%s\n", static_cast<unsigned long long>(r.bytes >> 20), r.binding.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) print(room_now());
  for (int i = 1; i < argc; ++i) print(room_at(argv[i]));
  return std::fflush(stdout) == 0 ? 0 : 1;
}
