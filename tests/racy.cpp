// A data race for ThreadSanitizer to tell, its build's positive control:
// two threads write one int with nothing ordering the writes.
#include <thread>

int shared_count = 0;

int main() {
  std::thread other([] { ++shared_count; });
  ++shared_count;
  other.join();
  return shared_count == 2 ? 0 : 1;
}
