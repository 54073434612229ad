#include "run.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <stdexcept>
#include <thread>

#include "descriptor.hpp"
#include "text.hpp"

extern char** environ;

namespace {

std::size_t resident_bytes(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  std::size_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
}

// The state of the child's main thread, as the kernel gives it: 'S' asleep,
// 'Z' ended while the process ends; 0 where it cannot be read.
char main_state(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/stat");
  const std::string line(std::istreambuf_iterator<char>(stat), {});
  const auto end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() ? line[end + 2] : '\0';
}

// Whether the child's main thread waits in a join: a futex wait on the
// thread ID of another of its threads, which the kernel clears as that
// thread ends. nullopt where the kernel does not tell its system calls.
std::optional<bool> main_joining(pid_t pid, bool emulated) {
  // Under an emulator the child's system calls are the emulator's own.
  if (emulated) return std::nullopt;
  const std::string task = "/proc/" + std::to_string(pid) + "/task/";
  std::ifstream syscall(task + std::to_string(pid) + "/syscall");
  std::string number;
  if (!(syscall >> number)) return std::nullopt;
  std::string address, op, value;
  if (number != std::to_string(SYS_futex) || !(syscall >> address >> op >> value)) return false;
  const unsigned long tid = std::strtoul(value.c_str(), nullptr, 16);
  return tid != static_cast<unsigned long>(pid) &&
         access((task + std::to_string(tid)).c_str(), F_OK) == 0;
}

// Whether `path` is an ELF file for the machine this is built for.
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
  return static_cast<std::size_t>(
      std::count(out.begin() + static_cast<std::ptrdiff_t>(at), out.end(), '\n'));
}

void drain(descriptor& fd, std::string& into) {
  char buffer[65536];
  const ssize_t n = read(fd.get(), buffer, sizeof buffer);
  if (n > 0) {
    into.append(buffer, static_cast<std::size_t>(n));
  } else if (n == 0 || errno != EINTR) {
    fd.reset();
  }
}

// ENV with each NAME=value of ADDED in place of its NAME's, or, for a NAME
// of JOINED that both give, joined to it, ADDED's last.
std::vector<std::string> with_added(std::vector<std::string> env,
                                    const std::vector<std::string>& added,
                                    const std::vector<std::string>& joined) {
  for (const auto& a : added) {
    const std::string name = a.substr(0, a.find('=') + 1);
    const auto same =
        std::find_if(env.begin(), env.end(), [&](const auto& e) { return e.starts_with(name); });
    if (same == env.end())
      env.push_back(a);
    else if (std::find(joined.begin(), joined.end(), name.substr(0, name.size() - 1)) !=
             joined.end())
      same->append(":").append(a, name.size());
    else
      *same = a;
  }
  return env;
}

// The steps of the event, and how far they have held. An output or error
// step counts its text in all the output, reading on from where it last
// looked.
class event_steps {
 public:
  explicit event_steps(std::vector<step> steps) : steps_(std::move(steps)) {}

  bool done() const { return at_ == steps_.size(); }
  bool next_is(step::kind k) const { return !done() && steps_[at_].what == k; }

  // Moves on past every step that holds now; `ended` with the program's
  // status once it ended by itself.
  void advance(const std::string& out, const std::string& err, std::optional<int> ended,
               run_result& r) {
    while (!done()) {
      step& s = steps_[at_];
      bool holds = false;
      switch (s.what) {
        case step::kind::output:
        case step::kind::error:
          holds =
              count(s.what == step::kind::output ? out : err, s.text, ended.has_value()) >= s.count;
          break;
        case step::kind::join:
          holds = r.main_waited;
          break;
        case step::kind::lines:
          holds = lines_begun_after(out, mark_) >= s.count;
          break;
        case step::kind::end:
          holds = ended && (!s.status || *s.status == *ended);
          break;
      }
      if (!holds) return;
      if (s.what == step::kind::join)
        mark_ = r.out_at_wait;
      else
        mark_ = out.size();
      ++at_;
      found_ = 0;
      scanned_ = 0;
    }
  }

 private:
  // The times `text` holds in the lines of `in` looked at so far, reading on
  // line by line: each whole line, and the last one too once it has `ended`.
  std::size_t count(const std::string& in, const std::string& text, bool ended) {
    while (scanned_ < in.size()) {
      std::size_t end = in.find('\n', scanned_);
      if (end == std::string::npos && !ended) break;
      if (end == std::string::npos) end = in.size();
      found_ += count_in(text, std::string_view(in).substr(scanned_, end - scanned_));
      scanned_ = end + 1;
    }
    return found_;
  }

  std::vector<step> steps_;
  std::size_t at_ = 0, mark_ = 0, found_ = 0, scanned_ = 0;
};

// Whether a line of `text` holds `pattern`, as a judge's texts are matched.
bool a_line_holds(const std::string& text, const std::string& pattern) {
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    if (count_in(pattern, std::string_view(text).substr(at, end - at)) > 0) return true;
    at = end + 1;
  }
  return false;
}

// The threads of `pid`, as many as are there while it runs.
std::set<pid_t> threads_of(pid_t pid) {
  std::set<pid_t> tids;
  DIR* dir = opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (dir == nullptr) return tids;
  while (const dirent* entry = readdir(dir))
    if (const long tid = std::strtol(entry->d_name, nullptr, 10); tid > 0)
      tids.insert(static_cast<pid_t>(tid));
  closedir(dir);
  return tids;
}

}  // namespace

std::string idle_priority_refused() {
  std::string why;
  std::thread([&] {
    const sched_param none{};
    if (sched_setscheduler(0, SCHED_IDLE, &none) != 0)
      why = std::string("a thread cannot take the idle priority: ") + std::strerror(errno);
    else if (sched_setscheduler(0, SCHED_OTHER, &none) != 0)
      why = std::string("a thread at the idle priority cannot have its own back (") +
            std::strerror(errno) +
            "): that needs CAP_SYS_NICE or a RLIMIT_NICE of 20 (ulimit -e 20)";
  }).join();
  return why;
}

namespace {

// The threads that start once the output holds a text, at the idle
// priority while main runs. Whenever main is seen waiting (on a lock, a
// join, the kernel, anything), they have their priority back until it runs
// again: an idle thread beside a busy processor's other work may get no
// time at all, and were it to hold what main waits for, neither would move.
class idle_while_main_runs {
 public:
  idle_while_main_runs(pid_t pid, std::string after) : pid_(pid), after_(std::move(after)) {}

  // Empty, or why a thread could not be given the idle priority.
  std::string update(const std::string& out) {
    if (!begun_ && !after_.empty() && !a_line_holds(out, after_)) {
      old_ = threads_of(pid_);
      return {};
    }
    if (!begun_) {
      begun_ = true;
      // Where an idled thread could not have its priority back, idling it
      // could starve it while it holds what main waits for.
      if (std::string why = idle_priority_refused(); !why.empty()) return why;
    }
    if (main_state(pid_) != 'R') {
      restore();
      return {};
    }
    for (const pid_t tid : threads_of(pid_)) {
      if (tid == pid_ || old_.count(tid) || idled_.count(tid)) continue;
      const std::string entry = "/proc/" + std::to_string(pid_) + "/task/" + std::to_string(tid);
      const sched_param none{};
      if (sched_setscheduler(tid, SCHED_IDLE, &none) != 0 && access(entry.c_str(), F_OK) == 0)
        return "thread " + std::to_string(tid) +
               " could not be given the idle priority: " + std::strerror(errno);
      idled_.insert(tid);
    }
    return {};
  }

  // Every idled thread at its priority again; also as the process ends, whose
  // last thread unmaps its memory (ThreadSanitizer's terabytes among it).
  void restore() {
    const sched_param none{};
    for (const pid_t tid : idled_) sched_setscheduler(tid, SCHED_OTHER, &none);
    idled_.clear();
  }

 private:
  pid_t pid_;
  std::string after_;
  bool begun_ = false;
  std::set<pid_t> old_, idled_;
};

// A command named without a directory, as the shell finds it in PATH.
std::string on_path(const std::string& command) {
  if (command.find('/') != std::string::npos) return command;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= dirs.size();) {
    const std::size_t colon = std::min(dirs.find(':', at), dirs.size());
    const std::string candidate = (colon > at ? dirs.substr(at, colon - at) : ".") + "/" + command;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = colon + 1;
  }
  return command;
}

int status_of(int wait_status) {
  return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : signal_status(WTERMSIG(wait_status));
}

}  // namespace

namespace {

// A program started as run_to_event starts it: in a process group of its
// own, its output read through pipes.
struct child {
  pid_t pid = -1;
  descriptor fds[2];  // the reading ends of standard output and error
  bool emulated = false;
  std::chrono::steady_clock::time_point start;
};

// The words and environment it starts with. A program built for the target
// runs through its emulator, which gives it the environment the caller adds
// (a preloaded library is the program's, not the emulator's); the machine's
// own programs run as they are.
std::pair<std::vector<std::string>, std::vector<std::string>> command_of(const run_options& o,
                                                                         bool& emulated) {
  std::vector<std::string> args = o.argv;
  std::vector<std::string> own_env;
  for (char** e = environ; *e != nullptr; ++e) own_env.emplace_back(*e);
  emulated = !o.emulator.empty() && built_for_the_target(args.at(0));
  if (!emulated) return {args, with_added(own_env, o.env, o.joined)};
  std::vector<std::string> emulator = o.emulator;
  for (const auto& e : with_added({}, o.env, o.joined)) emulator.insert(emulator.end(), {"-E", e});
  args.insert(args.begin(), emulator.begin(), emulator.end());
  return {args, own_env};
}

// The first processor the caller may use.
cpu_set_t first_processor() {
  cpu_set_t allowed{}, one{};
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0)
    throw std::runtime_error("sched_getaffinity failed");
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &one);
      break;
    }
  return one;
}

// What failed, and why, as errno tells it.
std::runtime_error failure_of(const std::string& what) {
  const int why = errno;
  return std::runtime_error(what + ": " + std::strerror(why));
}

// A pipe's reading and writing ends, neither inherited past an exec.
void make_pipe(descriptor& reading, descriptor& writing) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) throw failure_of("pipe2");
  reading.reset(ends[0]);
  writing.reset(ends[1]);
}

// Every descriptor it opens is closed again, whatever fails.
child start(const run_options& o) {
  child c;
  auto [args, env] = command_of(o, c.emulated);
  const std::string path = on_path(args.at(0));
  if (!o.argv0.empty()) args[0] = o.argv0;
  std::vector<char*> argv, envp;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  const cpu_set_t one = o.one_processor ? first_processor() : cpu_set_t{};

  descriptor out_reading, out_writing, err_reading, err_writing, out_file;
  make_pipe(out_reading, out_writing);
  make_pipe(err_reading, err_writing);
  if (!o.stdout_path.empty()) {
    out_file.reset(open(o.stdout_path.c_str(), O_WRONLY | O_CLOEXEC));
    if (out_file.get() < 0) throw failure_of("cannot open " + o.stdout_path);
  }
  c.start = std::chrono::steady_clock::now();
  c.pid = fork();
  if (c.pid < 0) throw failure_of("fork");
  if (c.pid == 0) {
    // Only async-signal-safe calls between fork and exec.
    setpgid(0, 0);
    dup2(out_file.get() >= 0 ? out_file.get() : out_writing.get(), STDOUT_FILENO);
    dup2(err_writing.get(), STDERR_FILENO);
    if (o.address_space) {
      const rlimit rl{*o.address_space, *o.address_space};
      setrlimit(RLIMIT_AS, &rl);
    }
    if (o.one_processor && sched_setaffinity(0, sizeof one, &one) != 0) _exit(126);
    signal(SIGPIPE, o.ignore_sigpipe ? SIG_IGN : SIG_DFL);
    // A shell ignores SIGINT in what it runs in the background; valgrind
    // must see it to write its summary.
    signal(SIGINT, SIG_DFL);
    execve(path.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  setpgid(c.pid, c.pid);  // as the child does, whichever runs first
  c.fds[0] = std::move(out_reading);
  c.fds[1] = std::move(err_reading);
  return c;
}

// Reads what has come, waiting 10 ms at most.
void read_for_a_moment(child& c, run_result& r) {
  pollfd p[2] = {{c.fds[0].get(), POLLIN, 0}, {c.fds[1].get(), POLLIN, 0}};
  if (poll(p, 2, 10) > 0)
    for (int k = 0; k < 2; ++k)
      if (c.fds[k].get() >= 0 && (p[k].revents & (POLLIN | POLLHUP)))
        drain(c.fds[k], k == 0 ? r.out : r.err);
}

// Whether main is seen waiting in a join, or, where the kernel does not
// tell its system calls, asleep for half a second.
class join_watch {
 public:
  bool seen(const child& c, std::chrono::steady_clock::time_point now) {
    const std::optional<bool> joining = main_joining(c.pid, c.emulated);
    if (joining) return *joining;
    if (main_state(c.pid) != 'S') {
      asleep_ = false;
    } else if (!asleep_) {
      asleep_ = true;
      since_ = now;
    } else if (now - since_ >= std::chrono::milliseconds(500)) {
      return true;
    }
    return false;
  }

 private:
  bool asleep_ = false;
  std::chrono::steady_clock::time_point since_{};
};

// What ends the watch before the event or the program's end, if anything:
// the deadline, the memory cap, a condition that could not be given, the
// caller's `enough`; each marked in `r`.
bool bound_reached(const run_options& o, const child& c, run_result& r,
                   std::optional<idle_while_main_runs>& idler) {
  if (std::chrono::steady_clock::now() - c.start >= o.deadline) return r.hit_deadline = true;
  r.peak_rss = std::max(r.peak_rss, resident_bytes(c.pid));
  if (r.peak_rss > o.max_rss) return r.hit_memory_cap = true;
  if (idler && !(r.conditions_failed = idler->update(r.out)).empty()) return true;
  return o.enough && (r.enough = o.enough(r.out, r.err));
}

// Reads the program's output until it ends, its event comes, or a bound is
// reached; true where it ended by itself, its status in `wait_status`.
bool watch(const run_options& o, child& c, run_result& r, event_steps& event, int& wait_status) {
  std::optional<idle_while_main_runs> idler;
  if (o.idle_new_after) idler.emplace(c.pid, *o.idle_new_after);
  join_watch join;
  bool ended = false;
  while (!(ended = waitpid(c.pid, &wait_status, WNOHANG) == c.pid) &&
         !bound_reached(o, c, r, idler)) {
    if (c.fds[0].get() >= 0 && o.close_stdout_when && o.close_stdout_when(r.out, r.err))
      c.fds[0].reset();
    if (!(o.let_it_end && o.let_it_end(r.out, r.err))) {
      if (event.next_is(step::kind::join) && !r.main_waited &&
          join.seen(c, std::chrono::steady_clock::now())) {
        // What was written before the wait is in the pipe now, a pipe's
        // worth at most: read it, so that what comes later came after.
        r.main_waited = true;
        read_for_a_moment(c, r);
        r.out_at_wait = r.out.size();
      }
      event.advance(r.out, r.err, std::nullopt, r);
      if (!o.event.empty() && event.done()) {
        r.reached = true;
        break;
      }
      if (!o.ends_on.empty() && own_message(r.err, o.ends_on) &&
          !(o.event_can_follow && o.event_can_follow(r.out, r.err))) {
        r.ended_on_message = true;
        break;
      }
    }
    read_for_a_moment(c, r);
  }
  if (idler) idler->restore();
  return ended;
}

// Ends the program's whole group, a shell's pipeline too, unless it ended
// by itself, and reads what it wrote to the end.
void stop(const run_options& o, child& c, run_result& r, bool reaped, int& wait_status) {
  if (!reaped && o.stop_signal != SIGKILL && !r.hit_memory_cap) {
    // Let it write what it has to say, reading on so that it cannot block.
    kill(-c.pid, o.stop_signal);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!reaped && std::chrono::steady_clock::now() < until) {
      reaped = waitpid(c.pid, &wait_status, WNOHANG) == c.pid;
      if (!reaped) read_for_a_moment(c, r);
    }
  }
  kill(-c.pid, SIGKILL);
  if (!reaped) waitpid(c.pid, &wait_status, 0);
  r.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - c.start);
  // What the child wrote before it ended is still in the pipes.
  for (int k = 0; k < 2; ++k)
    while (c.fds[k].get() >= 0) drain(c.fds[k], k == 0 ? r.out : r.err);
  r.exited = WIFEXITED(wait_status);
  r.status = r.exited ? WEXITSTATUS(wait_status) : signal_status(WTERMSIG(wait_status));
}

}  // namespace

run_result run_to_event(const run_options& o) {
  child c = start(o);
  run_result r;
  event_steps event(o.event);
  int wait_status = 0;
  r.ended_itself = watch(o, c, r, event, wait_status);
  stop(o, c, r, r.ended_itself, wait_status);
  // An event whose last steps are the program's own end, and what it wrote
  // before it.
  if (r.ended_itself && !(o.let_it_end && o.let_it_end(r.out, r.err))) {
    event.advance(r.out, r.err, status_of(wait_status), r);
    r.reached = event.done();
  }
  return r;
}

std::size_t occurrences(const std::string& in, const std::string& what) {
  std::size_t n = 0;
  for (auto at = in.find(what); at != std::string::npos; at = in.find(what, at + what.size())) ++n;
  return n;
}
