// A read past a heap block for AddressSanitizer to tell, its build's
// positive control: a copy of five ints from a block of four, the count from
// argc so that no compiler sees it (and UndefinedBehaviorSanitizer, which
// checks a direct read's bounds, leaves it to AddressSanitizer).
#include <cstdio>
#include <cstring>

int main(int argc, char**) {
  int* block = new int[4]{};
  int copy[8] = {};
  std::memcpy(copy, block, static_cast<std::size_t>(4 + argc) * sizeof(int));
  delete[] block;
  std::printf("%d\n", copy[4]);
}
