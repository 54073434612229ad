// A test child for the idle priority's guard (runner/run.cpp): after its
// first line, each round starts a thread that takes a lock and, once it has
// the idle priority, works 50 ms of its own processor time before it lets
// go, while main waits for that lock. Main runs while the thread is to be
// idled, so that the runner idles it, and sleeps while the thread takes the
// lock, whatever its priority. A round whose thread was not idled within a
// second counts for nothing. It writes "done" after three rounds whose
// thread was idled; or, past 4 s, tells how many there were and ends with
// status 3.
#include <sched.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>

namespace {

std::chrono::nanoseconds thread_time() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

int main() {
  using namespace std::chrono_literals;
  std::printf("threads start\n");
  std::fflush(stdout);
  // The runner sees that line before the first thread starts.
  std::this_thread::sleep_for(100ms);
  const auto give_up = std::chrono::steady_clock::now() + 4s;
  for (int rounds = 0; rounds < 3;) {
    if (std::chrono::steady_clock::now() > give_up) {
      std::fprintf(stderr, "lock_at_idle: %d rounds of 3 had their thread at the idle priority\n",
                   rounds);
      return 3;
    }
    std::mutex lock;
    std::atomic<pid_t> holder_id{0};
    std::atomic<bool> go{false};
    std::thread holder([&] {
      const std::scoped_lock held(lock);
      holder_id = static_cast<pid_t>(syscall(SYS_gettid));
      while (!go) {
      }
      for (const auto start = thread_time(); thread_time() - start < 50ms;) {
      }
    });
    while (holder_id == 0) std::this_thread::sleep_for(1ms);
    bool idled = false;
    for (const auto until = std::chrono::steady_clock::now() + 1s;
         !idled && std::chrono::steady_clock::now() < until;)
      idled = sched_getscheduler(holder_id) == SCHED_IDLE;
    go = true;
    { const std::scoped_lock waits(lock); }
    holder.join();
    rounds += idled;
  }
  std::printf("done\n");
  return 0;
}
