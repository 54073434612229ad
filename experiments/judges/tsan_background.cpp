// Preloaded into a program under ThreadSanitizer: one thread, started and
// joined before main. Some runtimes (GCC 12's) start their background
// thread, the one that clears the shadow memory past memory_limit_mb, only
// with the program's first thread; fillwatch starts its observer after it
// has sized its table, by when that memory has grown to four times it.
#include <pthread.h>

namespace {

void* nothing(void* arg) { return arg; }

__attribute__((constructor)) void start_background_thread() {
  pthread_t t;
  if (pthread_create(&t, nullptr, nothing, nullptr) == 0) pthread_join(t, nullptr);
}

}  // namespace
