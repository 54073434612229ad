/*
 * Makes the directory with mkdtemp, which fills in the X's in place and so needs a writable,
 * null-terminated copy of the name.
 */
#include "temp_dir.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <system_error>
#include <vector>

temp_dir::temp_dir() {
  std::string name = testing::TempDir() + "demos-XXXXXX";
  std::vector<char> buffer(name.begin(), name.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr)
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + name);
  path_ = buffer.data();
}

temp_dir::~temp_dir() {
  // Takes a removal error that would otherwise be thrown from the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}
