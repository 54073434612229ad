// Preloaded into a program under test: opening the file REPLACE_FILE names
// opens REPLACE_WITH instead, so that a test can give the program any text
// in place of a kernel file's.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

const char* replaced(const char* path) {
  static const char* from = std::getenv("REPLACE_FILE");
  static const char* to = std::getenv("REPLACE_WITH");
  return from != nullptr && to != nullptr && std::strcmp(path, from) == 0 ? to : path;
}

}  // namespace

// The standard library's file streams open through fopen64.
extern "C" FILE* fopen64(const char* path, const char* mode) {
  using open_fn = FILE* (*)(const char*, const char*);
  static const auto next = reinterpret_cast<open_fn>(dlsym(RTLD_NEXT, "fopen64"));
  return next(replaced(path), mode);
}
