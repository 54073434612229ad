#pragma once

#include <chrono>
#include <string>

// A build tree kept for one judge under one compiler and one set of
// settings, beside the work directories, so that a half built after
// another (the lesson's other half, the same half after an edit, another
// lesson of the judge, on the same program or another that shares its
// libraries) rebuilds only what their sources differ in. Before each build
// its sources are made the half's copy, file for file, removed files
// included; while one try builds in it, another waits.
class kept_tree {
 public:
  // The tree `key` in `dir`, made where missing and locked; not usable where
  // it cannot be made, or not locked by `deadline`.
  kept_tree(const std::string& dir, const std::string& key,
            std::chrono::steady_clock::time_point deadline);
  ~kept_tree();
  kept_tree(const kept_tree&) = delete;
  kept_tree& operator=(const kept_tree&) = delete;
  bool usable() const { return fd_ >= 0; }
  std::string src() const { return path_ + "/src"; }
  std::string build() const { return path_ + "/build"; }

 private:
  std::string path_;
  int fd_ = -1;
};

// `to` made to hold what `from` holds: a file missing there or of other
// content is copied, so that its time is new and a build sees it changed;
// one that `from` lacks is removed. Empty, or what failed.
std::string sync_tree(const std::string& from, const std::string& to);
