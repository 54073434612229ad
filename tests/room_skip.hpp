#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include "room.hpp"

// Under ctest, where tests/CMakeLists.txt declared for this test the MiB
// it needs (DEMOS_MEMORY_NEED_MIB, 0 for none): empty if `bytes` are within
// it; else why the test cannot count on them, since ctest starts it beside
// tests that leave it only what it declared.
inline std::string undeclared_need(std::uint64_t bytes, const std::string& what) {
  const char* declared = std::getenv("DEMOS_MEMORY_NEED_MIB");
  const std::uint64_t mib = (bytes + (std::uint64_t{1} << 20) - 1) >> 20;
  if (declared == nullptr || mib <= std::strtoull(declared, nullptr, 10)) return "";
  return what + " needs " + std::to_string(mib) +
         " MiB of memory, and tests/CMakeLists.txt declares " + declared + " MiB for this test";
}

// Skips the test where `bytes` do not fit in the room now, saying so; fails
// it where they pass what the test declared.
#define SKIP_WITHOUT_ROOM(bytes, what)                                                        \
  do {                                                                                        \
    if (const std::string more = undeclared_need(bytes, what); !more.empty()) FAIL() << more; \
    if (const std::string why = no_room_for(bytes, what); !why.empty()) GTEST_SKIP() << why;  \
  } while (false)
