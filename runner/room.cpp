/*
 * Collects the memory limits that the kernel's files under a root tell of, each as a reading with
 * a printable name, and reduces them to one headroom and the limit that sets it. The shortfall
 * message rests on that same result, taken afresh at each call.
 */
#include "room.hpp"

#include <unistd.h>

#include <deque>
#include <optional>
#include <sstream>
#include <vector>

#include "budget.hpp"
#include "cgroup.hpp"
#include "kernel_files.hpp"
#include "limits.hpp"

room room_at(const std::string& root) {
  std::deque<std::string> names;  // kept in place: the readings hold views of them
  std::vector<limit_reading> readings;
  const auto add = [&](std::optional<limit_reading> r, std::string name) {
    if (!r) return;
    // A deque's emplace_back leaves earlier strings where they are; a growing vector would move
    // them and leave views dangling.
    r->name = names.emplace_back(std::move(name));
    readings.push_back(*r);
  };
  const std::string meminfo = slurp(root + "/proc/meminfo");
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  add(available_memory(meminfo, processors > 0 ? static_cast<unsigned>(processors) : 1),
      "the machine");
  add(commit_limit(meminfo, slurp(root + "/proc/sys/vm/overcommit_memory")),
      "the machine's commit limit");
  for (const cgroup_files& f : cgroup_memory_files(slurp(root + "/proc/self/cgroup"),
                                                   slurp(root + "/proc/self/mountinfo"))) {
    const std::string usage = slurp(root + f.usage), stat = slurp(root + f.stat);
    for (const std::string& limit : {f.limit, f.high}) {
      if (limit.empty()) continue;
      // "/sys/fs/cgroup/a/memory.high" becomes "cgroup /sys/fs/cgroup/a (memory.high)"; `root`
      // stays out of the name.
      const std::size_t slash = limit.rfind('/');
      add(cgroup_limit("", slurp(root + limit), usage, stat, f.inactive),
          "cgroup " + limit.substr(0, slash) + " (" + limit.substr(slash + 1) + ")");
    }
  }
  const headroom h = compute_headroom(readings);
  // Copied, since `names` ends with this call.
  return {h.bytes, std::string(h.limit)};
}

std::string no_room_for(std::uint64_t bytes, const std::string& what) {
  const room r = room_now();
  if (r.bytes >= bytes) return "";
  std::ostringstream why;
  // Shifting rounds down: 104857601 bytes needed against 104857600 free prints 100 MiB for both.
  why << what << " needs " << (bytes >> 20) << " MiB of memory, and " << r.binding << " has "
      << (r.bytes >> 20) << " MiB free, besides what the programs leave free for others";
  return why.str();
}
