/*
 * Works out how many bytes the tests may take now and what sets that figure. room_now starts from
 * the machine's memory in /proc/meminfo, then passes this process's memory cgroups to fit_cgroups,
 * which can only lower the figure, renaming the binding as it does. no_room_for takes a new
 * reading on each call and reserves nothing, so its answer holds only for that moment.
 */
#include "room.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

std::string text_of(const std::string& path) {
  std::ifstream in(path);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The number after "key:" in /proc/meminfo, in bytes.
std::uint64_t meminfo_bytes(const std::string& meminfo, const std::string& key) {
  std::istringstream lines(meminfo);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key) && line.size() > key.size() && line[key.size()] == ':')
      return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10) * 1024;
  // A missing key counts as 0, so without MemAvailable the machine's room is 0 bytes.
  return 0;
}

// A limit's or a use's file: its number, or none for "max", v1's huge "no
// limit" and a file that is not there.
bool number_in(const std::string& path, std::uint64_t& value) {
  const std::string text = text_of(path);
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  value = std::strtoull(text.c_str(), nullptr, 10);
  return value < (std::uint64_t{1} << 62);
}

void fit_cgroups(room& r, const std::string& root, const std::string& path,
                 const std::initializer_list<const char*> limits, const char* usage) {
  // From /a/b the walk goes to /a, then to the empty string, the root, where it ends; `path` must
  // be empty or begin with a slash.
  for (std::string dir = path;; dir = dir.substr(0, dir.rfind('/'))) {
    std::uint64_t used = 0;
    if (number_in(root + dir + "/" + usage, used)) {
      for (const char* limit : limits) {
        std::uint64_t bytes = 0;
        if (!number_in(root + dir + "/" + limit, bytes)) continue;
        // A 4096 MiB limit with 3072 MiB used keeps 256 MiB back and leaves 768 MiB.
        const std::uint64_t kept = used + bytes / 16;
        const std::uint64_t left = bytes > kept ? bytes - kept : 0;
        if (left < r.bytes) r = {left, "cgroup " + (dir.empty() ? "/" : dir)};
      }
    }
    if (dir.empty()) return;
  }
}

}  // namespace

room room_now() {
  const std::string meminfo = text_of("/proc/meminfo");
  const std::uint64_t total = meminfo_bytes(meminfo, "MemTotal");
  const std::uint64_t available = meminfo_bytes(meminfo, "MemAvailable");
  room r{available > total / 8 ? available - total / 8 : 0, "the machine"};
  std::istringstream lines(text_of("/proc/self/cgroup"));
  for (std::string line; std::getline(lines, line);) {
    // Cut at the second colon: "4:memory:/a/b" gives ":/a/b", and a line with fewer colons gives
    // an empty string, skipped below.
    const auto path = line.substr(std::min(line.find(':', line.find(':') + 1), line.size()));
    if (path.size() < 2) continue;
    const std::string dir = path.substr(1) == "/" ? "" : path.substr(1);
    if (line.starts_with("0::"))
      fit_cgroups(r, "/sys/fs/cgroup", dir, {"memory.max", "memory.high"}, "memory.current");
    else if (line.find("memory") != std::string::npos)
      fit_cgroups(r, "/sys/fs/cgroup/memory", dir, {"memory.limit_in_bytes"},
                  "memory.usage_in_bytes");
  }
  return r;
}

std::string no_room_for(std::uint64_t bytes, const std::string& what) {
  const room r = room_now();
  if (r.bytes >= bytes) return "";
  std::ostringstream why;
  why << what << " needs " << (bytes >> 20) << " MiB of memory, and " << r.binding << " has "
      << (r.bytes >> 20) << " MiB free beyond what the programs keep";
  return why.str();
}
