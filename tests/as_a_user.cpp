/*
 * Runs a check without root's privileges: a forked child becomes an unprivileged user and sends
 * the check's text through a pipe, which the parent reads to its end before reaping the child.
 */
#include "as_a_user.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "descriptor.hpp"

std::string as_a_user(const std::function<std::string()>& check) {
  if (geteuid() != 0) return check();
  int ends[2];
  if (pipe(ends) != 0) return std::string("pipe: ") + std::strerror(errno);
  descriptor reading(ends[0]), writing(ends[1]);
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    reading.reset();
    // The groups must change before setuid, which gives up the right to change them.
    const std::string said =
        setgroups(0, nullptr) == 0 && setgid(65534) == 0 && setuid(65534) == 0
            ? check()
            : std::string("cannot become the user nobody: ") + std::strerror(errno);
    const ssize_t written = write(writing.get(), said.data(), said.size());
    _exit(written == static_cast<ssize_t>(said.size()) ? 0 : 1);
  }
  // While the parent holds its own writing end open, read never returns 0 and the loop below would
  // not end.
  writing.reset();
  std::string said;
  char buffer[4096];
  for (ssize_t n; (n = read(reading.get(), buffer, sizeof buffer)) != 0;)
    if (n > 0)
      said.append(buffer, static_cast<std::size_t>(n));
    else if (errno != EINTR)
      break;
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    said += " (the check's process ended with wait status " + std::to_string(status) + ")";
  return said;
}
