#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

// The room: what a program started now would be given, as the programs'
// own budget (budget/) reads it, before any rlimit of its own: the
// machine's available memory, its commit limit and each memory cgroup
// limit on the way to the root (v1 and v2, memory.max and memory.high, the
// use counted as the working set), each less the reserve the programs keep.
// The one reading of free memory: experiments/try's (the runner's own) and
// the tests' (CMake asks `runner room`); runner/room_mib.sh builds this
// same code for the scripts that have no runner at hand.
struct room {
  std::uint64_t bytes;
  // What gives the least: "the machine", "the machine's commit limit",
  // "cgroup /sys/fs/cgroup/a/b (memory.high)".
  std::string binding;
};

// Read from the kernel's files under `root`: "" for this process's own, a
// directory that holds fixtures' proc/ and sys/ in the tests.
room room_at(const std::string& root);
inline room room_now() { return room_at(""); }

// Empty if `bytes` fit in the room now; else, for a skip, what is needed
// for `what` and what is free.
std::string no_room_for(std::uint64_t bytes, const std::string& what);
