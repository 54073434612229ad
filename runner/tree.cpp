/*
 * Holds a directory under a lock and makes one tree equal to another while leaving equal files
 * untouched. kept_tree keeps its lock through an open descriptor for as long as the object lives,
 * so work in the tree belongs within that life and after a check of usable(). sync_tree walks
 * twice: first over the source to copy what is missing or differs, then over the target to remove
 * what the source lacks.
 */
#include "tree.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

kept_tree::kept_tree(const std::string& dir, const std::string& key,
                     std::chrono::steady_clock::time_point deadline)
    : path_(dir + "/" + key) {
  std::error_code failed;
  fs::create_directories(path_, failed);
  if (failed) return;
  // The lock file stands beside the tree, so a sync inside the tree leaves it alone. O_CLOEXEC
  // keeps the descriptor from programs started by exec, which could otherwise hold the lock after
  // this object closes it.
  const int fd = open((path_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return;
  // A blocking flock could outlast the deadline, so the lock is tried without waiting, about ten
  // times a second.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      close(fd);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  fd_ = fd;
}

kept_tree::~kept_tree() {
  if (fd_ >= 0) close(fd_);
}

namespace {

bool same_content(const fs::path& a, const fs::path& b) {
  std::error_code failed;
  if (fs::file_size(a, failed) != fs::file_size(b, failed) || failed) return false;
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  return std::equal(std::istreambuf_iterator<char>(x), std::istreambuf_iterator<char>(),
                    std::istreambuf_iterator<char>(y), std::istreambuf_iterator<char>());
}

}  // namespace

std::string sync_tree(const std::string& from, const std::string& to) {
  std::error_code failed;
  fs::create_directories(to, failed);
  for (fs::recursive_directory_iterator i(from, failed), end; !failed && i != end;
       i.increment(failed)) {
    const fs::path there = to / i->path().lexically_relative(from);
    const fs::file_status kind = i->symlink_status();
    const fs::file_status was = fs::symlink_status(there);
    if (fs::is_directory(kind)) {
      if (!fs::is_directory(was))
        fs::remove_all(there, failed), fs::create_directory(there, failed);
    } else if (fs::is_symlink(kind)) {
      const fs::path target = fs::read_symlink(i->path(), failed);
      if (!fs::is_symlink(was) || fs::read_symlink(there) != target)
        fs::remove_all(there, failed), fs::create_symlink(target, there, failed);
    } else if (!fs::is_regular_file(was) || !same_content(i->path(), there)) {
      // The old entry goes first because copy_file, without options, refuses a target that exists.
      fs::remove_all(there, failed);
      if (!failed) fs::copy_file(i->path(), there, failed);
    }
    if (failed) return there.string() + ": " + failed.message();
  }
  if (failed) return from + ": " + failed.message();
  // Extras are gathered before any is removed, since changing a directory under a running iterator
  // leaves unspecified what it visits.
  std::vector<fs::path> extra;
  for (fs::recursive_directory_iterator i(to, failed), end; !failed && i != end;
       i.increment(failed)) {
    if (fs::exists(fs::symlink_status(from / i->path().lexically_relative(to)))) continue;
    extra.push_back(i->path());
    if (i->is_directory() && !i->is_symlink()) i.disable_recursion_pending();
  }
  for (const fs::path& p : extra) fs::remove_all(p, failed);
  return failed ? to + ": " + failed.message() : "";
}
