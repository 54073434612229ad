#include "child.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern char** environ;

namespace {

std::size_t resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// Whether the child's main thread is asleep.
bool main_sleeping(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  const auto end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}

// Whether the child's main thread waits in a join: a futex wait on the
// thread ID of another of its threads, which the kernel clears as that
// thread ends. nullopt where the kernel does not tell its system calls.
std::optional<bool> main_joining(pid_t pid) {
  // Under an emulator the child's system calls are the emulator's own.
  if (emulated_build()) return std::nullopt;
  const std::string task = "/proc/" + std::to_string(pid) + "/task/";
  std::ifstream syscall(task + std::to_string(pid) + "/syscall");
  std::string number;
  if (!(syscall >> number)) return std::nullopt;
  std::string address, op, value;
  if (number != std::to_string(SYS_futex) || !(syscall >> address >> op >> value)) return false;
  const unsigned long tid = std::strtoul(value.c_str(), nullptr, 16);
  return tid != static_cast<unsigned long>(pid) && access((task + std::to_string(tid)).c_str(), F_OK) == 0;
}

std::vector<std::string> split_list(const std::string& list) {
  std::vector<std::string> items{""};
  for (char c : list) {
    if (c == '|')
      items.emplace_back();
    else
      items.back() += c;
  }
  return items;
}

// Whether `path` is an ELF file for the machine these tests are built for.
bool built_for_the_target(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  unsigned char header[20] = {};
  file.read(reinterpret_cast<char*>(header), sizeof header);
  if (!file || header[0] != 0x7f || header[1] != 'E' || header[2] != 'L' || header[3] != 'F')
    return false;
#if defined(__aarch64__)
  const unsigned machine = 183;  // EM_AARCH64
#else
  const unsigned machine = 62;  // EM_X86_64
#endif
  return (header[18] | header[19] << 8) == machine;  // e_machine, little-endian
}

// Whether a whole line of `err` starts with `prefix`.
bool own_message(const std::string& err, const std::string& prefix) {
  for (auto at = err.find(prefix); at != std::string::npos; at = err.find(prefix, at + 1))
    if ((at == 0 || err[at - 1] == '\n') && err.find('\n', at) != std::string::npos) return true;
  return false;
}

// How many whole lines of `out` begin at or after `at`.
std::size_t lines_begun_after(const std::string& out, std::size_t at) {
  if (at > 0 && out[at - 1] != '\n') {
    at = out.find('\n', at);
    if (at == std::string::npos) return 0;
    ++at;
  }
  return static_cast<std::size_t>(std::count(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '\n'));
}

void drain(int& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    close(fd);
    fd = -1;
  }
}

std::size_t environ_size() {
  std::size_t n = 0;
  while (environ[n] != nullptr) ++n;
  return n;
}

// ENV with each NAME=value of ADDED in place of its NAME's; a preload or a
// sanitizer's options that both give are joined, ADDED's last, so that
// big_table_child()'s and a test's own both hold.
std::vector<std::string> with_added(std::vector<std::string> env, const std::vector<std::string>& added) {
  for (const auto& a : added) {
    const std::string name = a.substr(0, a.find('=') + 1);
    const auto same = std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.starts_with(name); });
    if (same == env.end())
      env.push_back(a);
    else if (name == "LD_PRELOAD=" || name.ends_with("SAN_OPTIONS="))
      same->append(":").append(a, name.size());
    else
      *same = a;
  }
  return env;
}

}  // namespace

child_result run_child(const child_options& o) {
  // A program built for the tests' target runs through their emulator, which
  // gives it the environment the test adds (a preloaded library is the
  // program's, not the emulator's); the machine's own programs run as they are.
  std::vector<std::string> args = o.argv, env;
  if (emulated_build() && built_for_the_target(args.at(0))) {
    std::vector<std::string> emulator = split_list(DEMOS_EMULATOR);
    for (const auto& e : with_added({}, o.env)) emulator.insert(emulator.end(), {"-E", e});
    args.insert(args.begin(), emulator.begin(), emulator.end());
    env = with_added(std::vector<std::string>(environ, environ + environ_size()), {});
  } else {
    env = with_added(std::vector<std::string>(environ, environ + environ_size()), o.env);
  }
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2];
  if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0)
    throw std::runtime_error("pipe failed");
  int out_file = -1;
  if (!o.stdout_path.empty()) {
    out_file = open(o.stdout_path.c_str(), O_WRONLY | O_CLOEXEC);
    if (out_file < 0) throw std::runtime_error("cannot open " + o.stdout_path);
  }

  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    dup2(out_file >= 0 ? out_file : out_pipe[1], STDOUT_FILENO);
    dup2(err_pipe[1], STDERR_FILENO);
    if (o.address_space) {
      const rlimit rl{*o.address_space, *o.address_space};
      setrlimit(RLIMIT_AS, &rl);
    }
    signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    // A shell ignores SIGINT in what it runs in the background; valgrind
    // must see it to write its summary.
    signal(SIGINT, SIG_DFL);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  setpgid(pid, pid);  // as the child does, whichever runs first
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (out_file >= 0) close(out_file);

  child_result r;
  int fds[2] = {out_pipe[0], err_pipe[0]};
  int wait_status = 0;
  bool reaped = false;
  bool asleep = false;
  std::chrono::steady_clock::time_point asleep_since{};
  // Reads what has come, waiting 10 ms at most.
  auto read_for_a_moment = [&] {
    pollfd p[2] = {{fds[0], POLLIN, 0}, {fds[1], POLLIN, 0}};
    if (poll(p, 2, 10) > 0) {
      for (int k = 0; k < 2; ++k)
        if (fds[k] >= 0 && (p[k].revents & (POLLIN | POLLHUP)))
          drain(fds[k], k == 0 ? r.out : r.err);
    }
  };
  while (true) {
    if (waitpid(pid, &wait_status, WNOHANG) == pid) {
      reaped = true;
      break;
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - start >= o.deadline) break;
    r.peak_rss = std::max(r.peak_rss, resident_bytes(pid));
    if (r.peak_rss > o.max_rss) {
      r.hit_memory_cap = true;
      break;
    }
    if (fds[0] >= 0 && o.close_stdout_when && o.close_stdout_when(r.out, r.err)) {
      close(fds[0]);
      fds[0] = -1;
    }
    if (o.enough && o.enough(r.out, r.err)) {
      r.enough = true;
      break;
    }
    if (o.ends_on.size() && own_message(r.err, o.ends_on) &&
        !(o.event_can_follow && o.event_can_follow(r.out, r.err))) {
      r.ended_on_message = true;
      break;
    }
    if (o.until_main_waits && !r.main_waited) {
      const std::optional<bool> joining = main_joining(pid);
      if (joining.value_or(false)) {
        r.main_waited = true;
      } else if (!joining) {
        if (!main_sleeping(pid)) {
          asleep = false;
        } else if (!asleep) {
          asleep = true;
          asleep_since = now;
        } else if (now - asleep_since >= std::chrono::milliseconds(500)) {
          r.main_waited = true;
        }
      }
      if (r.main_waited) {
        // What was written before the wait is in the pipe now, a pipe's
        // worth at most: read it, so that what comes later came after.
        read_for_a_moment();
        r.out_at_wait = r.out.size();
      }
    }
    if (r.main_waited && lines_begun_after(r.out, r.out_at_wait) >= o.lines_after_wait) break;
    read_for_a_moment();
  }
  if (!reaped && o.stop_signal != SIGKILL && !r.hit_memory_cap) {
    // Let it write what it has to say, reading on so that it cannot block.
    kill(-pid, o.stop_signal);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reaped && std::chrono::steady_clock::now() < until) {
      reaped = waitpid(pid, &wait_status, WNOHANG) == pid;
      if (!reaped) read_for_a_moment();
    }
  }
  // The whole group: a shell's pipeline too.
  kill(-pid, SIGKILL);
  if (!reaped) waitpid(pid, &wait_status, 0);
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // What the child wrote before it ended is still in the pipes.
  for (int k = 0; k < 2; ++k) {
    while (fds[k] >= 0) drain(fds[k], k == 0 ? r.out : r.err);
  }
  r.exited = WIFEXITED(wait_status);
  r.status = r.exited ? WEXITSTATUS(wait_status) : WTERMSIG(wait_status);
  return r;
}

child_options big_table_child(std::string program) {
  child_options o({std::move(program)});
  o.deadline = std::chrono::seconds(sanitized_build() ? 300 : 60);
  o.max_rss = std::size_t{thread_sanitized_build() ? DEMOS_TSAN_TABLE_MIB
                          : sanitized_build()      ? 5U << 10
                                                   : 3U << 10}
              << 20;
  // ThreadSanitizer's shadow memory cleared whenever the process passes its
  // need less 1.5 GiB, from the start, as experiments/try runs last-row-lock.
  if (thread_sanitized_build())
    o.env = {"LD_PRELOAD=" DEMOS_TSAN_BACKGROUND,
             "TSAN_OPTIONS=memory_limit_mb=" + std::to_string(DEMOS_TSAN_TABLE_MIB - 1536)};
  return o;
}

std::uint64_t big_table_need() {
  // The program's need and its margin of 4 MiB a processor, and some slack;
  // under a sanitizer, its peak.
  const long processors = sysconf(_SC_NPROCESSORS_ONLN);
  const std::uint64_t sized = (std::uint64_t{2344 + 64} << 20) +
                              (static_cast<std::uint64_t>(processors > 0 ? processors : 1) << 22);
  const std::uint64_t peak = std::uint64_t{thread_sanitized_build() ? DEMOS_TSAN_TABLE_MIB
                                           : sanitized_build()      ? 3300U
                                                                    : 0U}
                             << 20;
  return std::max(sized, peak);
}

bool has_sanitizer_report(const std::string& err) {
  for (const char* mark : {"Sanitizer", "runtime error:", "==ERROR"})
    if (err.find(mark) != std::string::npos) return true;
  return false;
}

std::string sanitizer_runtime_failure(const std::string& err) {
  for (const char* mark : {"FATAL: ThreadSanitizer", "Sanitizer: CHECK failed", "Sanitizer CHECK failed",
                           "AddressSanitizer failed to", "cannot proceed"}) {
    const auto at = err.find(mark);
    if (at == std::string::npos) continue;
    const auto begin = err.rfind('\n', at);
    const auto from = begin == std::string::npos ? 0 : begin + 1;
    return err.substr(from, err.find('\n', at) - from);
  }
  return "";
}

std::string whole_lines(const std::string& out) {
  const auto end = out.rfind('\n');
  return end == std::string::npos ? std::string() : out.substr(0, end + 1);
}

std::size_t occurrences(const std::string& in, const std::string& what) {
  std::size_t n = 0;
  for (auto at = in.find(what); at != std::string::npos; at = in.find(what, at + what.size())) ++n;
  return n;
}
