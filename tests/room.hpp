#pragma once

#include <cstdint>
#include <string>

// What this machine, and the memory cgroups that the tests run in, can give
// now, read from the kernel's files on the tests' own account, apart from
// the programs' budget: MemAvailable less an eighth of MemTotal, which the
// programs keep free, and each cgroup limit on the way to the root less a
// sixteenth of it and its use.
struct room {
  std::uint64_t bytes;
  std::string binding;  // what gives the least: "the machine", "cgroup /a/b"
};
room room_now();

// Empty if `bytes` fit in the room now; else, for a skip, what is needed
// for `what` and what is free.
std::string no_room_for(std::uint64_t bytes, const std::string& what);

// Skips the test where `bytes` do not fit in the room now, saying so.
#define SKIP_WITHOUT_ROOM(bytes, what)                                          \
  do {                                                                          \
    if (const std::string why = no_room_for(bytes, what); !why.empty())         \
      GTEST_SKIP() << why;                                                      \
  } while (false)
