// Percentiles of per-call samples and round trips per second on several threads.
#include "Measure.h"

#include <algorithm>
#include <string>
#include <thread>

namespace cfgsvr_bench {

namespace {

double percentileUs(const std::vector<uint64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  size_t index = static_cast<size_t>(fraction * static_cast<double>(sorted.size() - 1) + 0.5);
  return static_cast<double>(sorted[std::min(index, sorted.size() - 1)]) / 1000.0;
}

}  // namespace

// Sorts the caller's vector in place, so the order in which the calls ran is lost afterwards.
void setPercentileCounters(benchmark::State& state, std::vector<uint64_t>* samplesNs) {
  std::sort(samplesNs->begin(), samplesNs->end());
  state.counters[kP50] = percentileUs(*samplesNs, 0.50);
  state.counters[kP99] = percentileUs(*samplesNs, 0.99);
}

void setLatencyCounters(benchmark::State& state, std::vector<uint64_t>* samplesNs,
                        uint64_t allocations) {
  setPercentileCounters(state, samplesNs);
  // At least 1, so that a run without iterations does not divide by zero.
  const double calls = std::max<double>(1.0, static_cast<double>(state.iterations()));
  state.counters[kAllocs] = static_cast<double>(allocations) / calls;
}

void setPrefixedPercentiles(benchmark::State& state, const char* prefix,
                            std::vector<uint64_t>* samplesNs) {
  std::sort(samplesNs->begin(), samplesNs->end());
  state.counters[std::string(prefix) + kP50] = percentileUs(*samplesNs, 0.50);
  state.counters[std::string(prefix) + kP99] = percentileUs(*samplesNs, 0.99);
}

void setLimitLatencyCounters(benchmark::State& state, std::vector<uint64_t>* samplesNs) {
  setPrefixedPercentiles(state, kLimitPrefix, samplesNs);
  // A constant, not a count: the paired loop takes one allocation total over both sides and
  // credits it to the call.
  state.counters[std::string(kLimitPrefix) + kAllocs] = 0;
}

// Workers spin on go until all have been started, so creating threads stays out of the measured
// time. Each counts in a local variable and adds it to total once, which keeps the threads from
// contending for a shared counter while they are measured.
double roundTripsPerSecond(int threads, double seconds, const std::function<void(int)>& call) {
  std::atomic<bool> go{false};
  std::atomic<bool> stop{false};
  std::atomic<uint64_t> total{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      uint64_t done = 0;
      while (!stop.load(std::memory_order_relaxed)) {
        call(t);
        ++done;
      }
      total.fetch_add(done);
    });
  }
  const uint64_t start = nowNs();
  go.store(true, std::memory_order_release);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop.store(true);
  for (std::thread& w : workers) w.join();
  // Taken after the joins because a call in flight when stop is set still finishes and is counted;
  // its time has to be in the divisor too.
  const double elapsed = static_cast<double>(nowNs() - start) / 1e9;
  return static_cast<double>(total.load()) / elapsed;
}

void setRateCounter(benchmark::State& state, double rate) { state.counters[kRate] = rate; }

void pairedRates(benchmark::State& state, int threads, const std::function<void(int)>& call,
                 const std::function<void(int)>& limit) {
  constexpr int kTurns = 4;
  constexpr double kTurnSeconds = 0.25;
  double rate = 0;
  double limitRate = 0;
  for (auto _ : state) {
    const uint64_t start = nowNs();
    for (int turn = 0; turn < kTurns; ++turn) {
      // Each turn adds a quarter of its rate, so the sum ends as the mean: turns of 100, 120, 80
      // and 100 give 100. The sums carry on across iterations, so this holds for a single one.
      limitRate += roundTripsPerSecond(threads, kTurnSeconds, limit) / kTurns;
      rate += roundTripsPerSecond(threads, kTurnSeconds, call) / kTurns;
    }
    state.SetIterationTime(static_cast<double>(nowNs() - start) / 1e9);
  }
  state.counters[kRate] = rate;
  state.counters[std::string(kLimitPrefix) + kRate] = limitRate;
}

}  // namespace cfgsvr_bench
