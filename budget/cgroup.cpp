#include "cgroup.hpp"

#include <algorithm>
#include <sstream>

namespace {

struct mount {
  std::string root, point;
  bool v2;  // false: a v1 hierarchy with the memory controller
};

// Whether the comma-separated `list` holds `item`.
bool has_item(std::string_view list, std::string_view item) {
  while (!list.empty()) {
    const std::size_t comma = std::min(list.find(','), list.size());
    if (list.substr(0, comma) == item) return true;
    list.remove_prefix(std::min(comma + 1, list.size()));
  }
  return false;
}

// mountinfo writes space, tab, newline and backslash as \ and three octal digits.
std::string unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size()) {
      const std::string digits = s.substr(i + 1, 3);
      if (digits.find_first_not_of("01234567") == std::string::npos) {
        out += static_cast<char>(std::stoi(digits, nullptr, 8));
        i += 3;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

// Whether the path `inner` is `outer` or lies below it.
bool at_or_below(const std::string& inner, const std::string& outer) {
  if (outer == "/") return true;
  return inner.starts_with(outer) && (inner.size() == outer.size() || inner[outer.size()] == '/');
}

// The line's fields, split at single spaces: the kernel writes an empty
// field (a mount with no source) as nothing between two spaces.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t at = 0;;) {
    const std::size_t space = line.find(' ', at);
    fields.push_back(line.substr(at, space - at));
    if (space == std::string_view::npos) return fields;
    at = space + 1;
  }
}

// "id parent major:minor root point options [optional...] - type source super-options"
std::vector<mount> memory_mounts(std::string_view mountinfo) {
  std::vector<mount> mounts;
  std::istringstream lines{std::string(mountinfo)};
  for (std::string line; std::getline(lines, line);) {
    const std::vector<std::string_view> f = fields_of(line);
    if (f.size() < 6) continue;
    const std::string point = unescape(std::string(f[4]));
    // A later mount at or above an earlier one's point hides it.
    std::erase_if(mounts, [&point](const mount& each) { return at_or_below(each.point, point); });
    const auto dash = std::find(f.begin() + 6, f.end(), "-");
    if (f.end() - dash < 4) continue;
    const std::string_view type = dash[1], super = dash[3];
    if (type == "cgroup2")
      mounts.push_back({unescape(std::string(f[3])), point, true});
    else if (type == "cgroup" && has_item(super, "memory"))
      mounts.push_back({unescape(std::string(f[3])), point, false});
  }
  return mounts;
}

// Whether `path` goes up a level somewhere, as the kernel writes the path of a
// cgroup outside the reader's cgroup namespace: it lies below no mount's root.
bool goes_up(const std::string& path) {
  return path.find("/../") != std::string::npos || path.ends_with("/..");
}

// Whether `path` lies at or below the mount's root; if so, `rest` is the part below it.
bool below(const std::string& path, const std::string& root, std::string& rest) {
  if (goes_up(path) || !at_or_below(path, root)) return false;
  rest = root != "/" ? path.substr(root.size()) : path == "/" ? "" : path;
  return true;
}

}  // namespace

std::vector<cgroup_files> cgroup_memory_files(std::string_view proc_self_cgroup,
                                              std::string_view mountinfo) {
  const std::vector<mount> mounts = memory_mounts(mountinfo);
  std::vector<cgroup_files> files;
  std::istringstream lines{std::string(proc_self_cgroup)};
  for (std::string line; std::getline(lines, line);) {
    // hierarchy-ID:controller-list:path
    const auto first = line.find(':');
    if (first == std::string::npos) continue;
    const auto second = line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // A path the kernel would not write cannot be placed in any mount.
    if (!path.starts_with('/')) continue;
    const bool v2 = line.compare(0, first, "0") == 0 && controllers.empty();
    if (!v2 && !has_item(controllers, "memory")) continue;
    // Of the mounts that hold our path, the one with the shortest root,
    // which shows the most levels above us; where none does, as in a
    // container that sees only its own part of the tree, the first of that
    // version, which shows our cgroup, or the nearest one above it that we
    // can see, at its mount point.
    auto m = mounts.end();
    std::string rest;
    for (auto each = mounts.begin(); each != mounts.end(); ++each) {
      std::string below_root;
      if (each->v2 != v2 || !below(path, each->root, below_root)) continue;
      if (m == mounts.end() || each->root.size() < m->root.size()) {
        m = each;
        rest = below_root;
      }
    }
    if (m == mounts.end()) {
      m = std::find_if(mounts.begin(), mounts.end(),
                       [v2](const mount& each) { return each.v2 == v2; });
    }
    if (m == mounts.end()) continue;
    const std::string limit = v2 ? "/memory.max" : "/memory.limit_in_bytes";
    const std::string usage = v2 ? "/memory.current" : "/memory.usage_in_bytes";
    const std::string_view inactive = v2 ? "inactive_file" : "total_inactive_file";
    while (true) {
      const std::string dir = m->point + rest;
      files.push_back({dir + limit, dir + usage, dir + "/memory.stat", inactive,
                       v2 ? dir + "/memory.high" : ""});
      if (rest.empty()) break;
      rest.erase(rest.rfind('/'));  // found: `rest` starts with '/', as the path does
    }
  }
  return files;
}
