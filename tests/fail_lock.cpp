// Preloaded into a program under test: makes the FAIL_LOCK_AT-th mutex lock
// taken on one side, the main thread or any other (FAIL_LOCK_ON=main or
// other), fail with EINVAL, as a lock on a corrupted mutex does.
#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  using lock_fn = int (*)(pthread_mutex_t*);
  static const auto next = reinterpret_cast<lock_fn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
  static const char* on = std::getenv("FAIL_LOCK_ON");
  static const char* at = std::getenv("FAIL_LOCK_AT");
  static std::atomic<int> calls{0};
  if (on != nullptr && at != nullptr) {
    const bool main_thread = gettid() == getpid();
    if (main_thread == (std::strcmp(on, "main") == 0) && ++calls == std::atoi(at)) return EINVAL;
  }
  return next(mutex);
}
