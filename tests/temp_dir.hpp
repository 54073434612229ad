#pragma once

#include <string>

// A directory of the test's own in the temporary directory (TEST_TMPDIR,
// TMPDIR or /tmp), made with a unique name and removed, with all that it
// holds, when the object goes: another user's run or another checkout's
// can neither clash with it nor be left to clash with.
class temp_dir {
 public:
  temp_dir();
  ~temp_dir();
  temp_dir(const temp_dir&) = delete;
  temp_dir& operator=(const temp_dir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};
