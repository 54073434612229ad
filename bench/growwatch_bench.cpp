// growwatch's appends with the observer running and the lock in use, against
// the same appends alone with no lock; and the observer's rate of lines
// against the rate of bare sleep(0) calls, its ceiling.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "append.hpp"
#include "budget.hpp"
#include "fn.hpp"

namespace {

constexpr int M = 6137;
constexpr int rows = 4096;  // 100 MB a pass

// Empties `b` down to one row (so that an observer always has something to
// write) and releases the rest outside `m`. Every benchmark starts a pass
// this way, so that all of them use the allocator alike.
void restart(table& b, std::mutex& m) {
  table old(1, std::vector<float>(M));
  {
    std::scoped_lock lock(m);
    old.swap(b);
  }
}

// growwatch's appends as the design has them: no observer, no lock.
void plain_appends(table& b) {
  for (int i = 0; i < rows; ++i) {
    std::vector<float> fea(M, static_cast<float>(i));
    b.push_back(fea);
  }
  benchmark::DoNotOptimize(b.data());
}

void appends_alone(benchmark::State& state) {
  table b;
  std::mutex uncontended;
  for (auto _ : state) {
    restart(b, uncontended);
    plain_appends(b);
  }
  state.SetItemsProcessed(state.iterations() * rows);
}

void appends_observed(benchmark::State& state) {
  table b;
  std::mutex m;
  std::atomic<bool> stop{false};
  std::atomic<long> lines{0};
  std::thread observer([&] {
    std::ofstream out("/dev/null");
    while (!stop.load(std::memory_order_relaxed)) {
      if (observe(out, b, m)) lines.fetch_add(1, std::memory_order_relaxed);
      sleep(0);
    }
  });
  budget g;
  bool within_budget = true;
  for (auto _ : state) {
    restart(b, m);
    for (int i = 0; i < rows && within_budget; ++i) {
      std::vector<float> fea(M, static_cast<float>(i));
      within_budget = append_copy(b, m, fea, g);
    }
    if (!within_budget) {
      state.SkipWithError("over the memory budget");
      break;
    }
  }
  stop = true;
  observer.join();
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["observer_lines"] =
      benchmark::Counter(static_cast<double>(lines.load()), benchmark::Counter::kIsRate);
}

// The same appends beside a thread that only calls sleep(0): the observer's
// ceiling under the same load.
void appends_beside_sleeper(benchmark::State& state) {
  std::atomic<bool> stop{false};
  std::atomic<long> passes{0};
  std::thread sleeper([&] {
    while (!stop.load(std::memory_order_relaxed)) {
      passes.fetch_add(1, std::memory_order_relaxed);
      sleep(0);
    }
  });
  table b;
  std::mutex uncontended;
  for (auto _ : state) {
    restart(b, uncontended);
    plain_appends(b);
  }
  stop = true;
  sleeper.join();
  state.SetItemsProcessed(state.iterations() * rows);
  state.counters["sleeper_passes"] =
      benchmark::Counter(static_cast<double>(passes.load()), benchmark::Counter::kIsRate);
}

void sleep0_ceiling(benchmark::State& state) {
  for (auto _ : state) sleep(0);
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(appends_alone)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(appends_observed)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(appends_beside_sleeper)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(sleep0_ceiling)->UseRealTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
