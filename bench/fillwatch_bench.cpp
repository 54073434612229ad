// fillwatch's fill of the whole table with the observer running and the lock
// in use, against the same fill with the observer running and no lock (the
// design as it stands, whose store into the last row races with the
// observer's read of it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "fn.hpp"
#include "sizing.hpp"

namespace {

constexpr int N = 100000;
constexpr int M = 6137;

void unlocked_fill(table& b) {
  for (int i = 0; i < N; ++i) fill_row(b[i], M);
}

// One 2.3 GiB table for both benchmarks, sized when first used.
table& the_table() {
  static table b;
  if (b.empty()) size_table(b, N, M);
  return b;
}

// Runs `fill_once` under an observer that writes to /dev/null.
template <typename Fill>
void observed(benchmark::State& state, Fill fill_once) {
  table& b = the_table();
  std::mutex m;
  std::atomic<bool> stop{false};
  std::thread observer([&] {
    std::ofstream out("/dev/null");
    while (!stop.load(std::memory_order_relaxed)) {
      observe(out, b, m);
      sleep(0);
    }
  });
  for (auto _ : state) {
    fill_once(b, m);
    benchmark::ClobberMemory();
  }
  stop = true;
  observer.join();
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(table_bytes(N, M)));
}

void fill_locked(benchmark::State& state) {
  observed(state, [](table& b, std::mutex& m) { fill(b, m, N, M); });
}

void fill_unlocked(benchmark::State& state) {
  observed(state, [](table& b, std::mutex&) { unlocked_fill(b); });
}

}  // namespace

BENCHMARK(fill_unlocked)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(fill_locked)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
