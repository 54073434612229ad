// Preloaded into a program under test: opening the file REPLACE_FILE names
// opens REPLACE_WITH instead, so that a test can give the program any text
// in place of a kernel file's. Each replacement is noted in the file
// REPLACE_SEEN names, so that the test can tell that it took effect.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* replaced(const char* path) {
  static const char* from = std::getenv("REPLACE_FILE");
  static const char* to = std::getenv("REPLACE_WITH");
  static const char* seen = std::getenv("REPLACE_SEEN");
  if (from == nullptr || to == nullptr || std::strcmp(path, from) != 0) return path;
  if (seen != nullptr) {
    const int fd = open(seen, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
      [[maybe_unused]] const ssize_t n = write(fd, "replaced\n", 9);
      close(fd);
    }
  }
  return to;
}

}  // namespace

// The standard library's file streams open through fopen64 (g++ 12's
// libstdc++) or fopen (g++ 14's).
using open_fn = FILE* (*)(const char*, const char*);

extern "C" FILE* fopen(const char* path, const char* mode) {
  static const auto next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "fopen"));
  return next(replaced(path), mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
  static const auto next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "fopen64"));
  return next(replaced(path), mode);
}
