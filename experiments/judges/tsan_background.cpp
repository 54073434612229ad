// Preloaded into a program under ThreadSanitizer: one thread, started and
// joined before main. Why: docs/experiments.md, "ThreadSanitizer's shadow
// memory, and the thread it preloads".
#include <pthread.h>

namespace {

void* nothing(void* arg) { return arg; }

__attribute__((constructor)) void start_background_thread() {
  pthread_t t;
  if (pthread_create(&t, nullptr, nothing, nullptr) == 0) pthread_join(t, nullptr);
}

}  // namespace
