// What every row of the benchmark measures alike: per-call latencies from which the median
// and the 99th percentile come, round trips per second on several threads, and the heap
// allocations the process makes meanwhile.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <vector>

namespace cfgsvr_bench {

// Calls of operator new in this process so far, on every thread (Allocations.cpp replaces
// the global allocation functions of the benchmark binary).
uint64_t allocationCount();

inline uint64_t nowNs() {
  return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                   std::chrono::steady_clock::now().time_since_epoch())
                                   .count());
}

// Counter names that the summary table knows.
inline constexpr const char* kP50 = "p50_us";
inline constexpr const char* kP99 = "p99_us";
inline constexpr const char* kAllocs = "allocs_per_call";
inline constexpr const char* kServerAllocs = "server_allocs_per_call";
inline constexpr const char* kRate = "round_trips_per_s";
inline constexpr const char* kRequestBytes = "request_B";
inline constexpr const char* kReplyBytes = "reply_B";
inline constexpr const char* kRecordBytes = "bytes_per_record";
inline constexpr const char* kDescriptors = "descriptors";
inline constexpr const char* kNsPerItem = "ns_per_item";
inline constexpr const char* kRssKiB = "rss_KiB";

// Sets p50, p99 (microseconds) and allocations per call from one sample per iteration.
void setLatencyCounters(benchmark::State& state, std::vector<uint64_t>* samplesNs,
                        uint64_t allocations);

// Times call once per iteration, each on its own; the samples are reserved up front so the
// loop itself allocates nothing.
template <typename Call>
void latencyLoop(benchmark::State& state, Call&& call) {
  std::vector<uint64_t> samples;
  samples.reserve(static_cast<size_t>(state.max_iterations));
  const uint64_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    const uint64_t start = nowNs();
    call();
    samples.push_back(nowNs() - start);
  }
  setLatencyCounters(state, &samples, allocationCount() - allocationsBefore);
}

// Runs call(thread) on threads threads at once, each as often as it can for seconds, and
// gives the round trips per second of all of them together.
double roundTripsPerSecond(int threads, double seconds, const std::function<void(int)>& call);

// Sets the round trips per second of a throughput row (run with Iterations(1)).
void setRateCounter(benchmark::State& state, double roundTripsPerSecond);

}  // namespace cfgsvr_bench

namespace cfgsvr_bench {

// For calls too short to time one by one: the mean of the run, and allocations per call.
template <typename Call>
void countedLoop(benchmark::State& state, Call&& call) {
  const uint64_t allocationsBefore = allocationCount();
  for (auto _ : state) call();
  const double calls = std::max<double>(1.0, static_cast<double>(state.iterations()));
  state.counters[kAllocs] = static_cast<double>(allocationCount() - allocationsBefore) / calls;
}

}  // namespace cfgsvr_bench
