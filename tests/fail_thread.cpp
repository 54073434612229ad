// Preloaded into a program under test: makes its FAIL_THREAD_AT-th thread
// creation fail with EAGAIN, as when the system runs out of threads.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) {
  using create_fn = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const auto next = reinterpret_cast<create_fn>(dlsym(RTLD_NEXT, "pthread_create"));
  static const char* at = std::getenv("FAIL_THREAD_AT");
  static std::atomic<int> calls{0};
  if (at != nullptr && ++calls == std::atoi(at)) return EAGAIN;
  return next(thread, attr, start, arg);
}
