// own_cgroup_namespace PROGRAM [ARG...]: runs PROGRAM as a container runs
// its first process: in a cgroup namespace of its own, rooted at its
// cgroup, with cgroup2 mounted afresh at /sys/fs/cgroup in a mount
// namespace of its own, so that it sees its cgroup as the root.
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: own_cgroup_namespace PROGRAM [ARG...]\n", stderr);
    return 2;
  }
  if (unshare(CLONE_NEWNS | CLONE_NEWCGROUP) != 0 ||
      mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      umount2("/sys/fs/cgroup", MNT_DETACH) != 0 ||
      mount("cgroup2", "/sys/fs/cgroup", "cgroup2", 0, nullptr) != 0) {
    std::perror("own_cgroup_namespace");
    return 1;
  }
  execv(argv[1], argv + 1);
  std::perror("own_cgroup_namespace: exec");
  return 127;
}
