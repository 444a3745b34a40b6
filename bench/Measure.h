// What every row of the benchmark measures alike: per-call latencies from which the median
// and the 99th percentile come, round trips per second on several threads, and the heap
// allocations the process makes meanwhile.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <cstdint>
#include <functional>
#include <string>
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
// The mean time of one pass, in microseconds, of a row timed in blocks beside its limit
// (pairedMeanLoop); other rows' mean is their real time per iteration.
inline constexpr const char* kMean = "mean";
inline constexpr const char* kRssKiB = "rss_KiB";
inline constexpr const char* kCpuUs = "client_cpu_us";
// CPU of a client and a server process together: in percent of one CPU while they are
// idle, and per call when calls come far apart; the idle window in seconds.
inline constexpr const char* kCpuPercent = "cpu_percent";
inline constexpr const char* kCpuPerCallUs = "cpu_per_call_us";
inline constexpr const char* kIdleSeconds = "idle_s";
// The prefix of counters of the same row on the socket path ("socket/...").
inline constexpr const char* kSocketPrefix = "socket:";
// What a server process holds with many peers connected, read from /proc, beside the
// number of peers that did connect and the server's pool setting.
inline constexpr const char* kConnected = "connected";
inline constexpr const char* kPoolThreads = "pool_threads";
inline constexpr const char* kServerThreads = "server_threads";
inline constexpr const char* kServerFds = "server_fds";
inline constexpr const char* kServerRssKiB = "server_rss_KiB";
// The isolation rows: the calls timed and failed in a row's window, the slowest of them
// (microseconds), and a server's CPU in percent of one CPU; "quiet:..." counters are the same figures before the hostile peers
// came.
inline constexpr const char* kCallsTimed = "calls_timed";
inline constexpr const char* kCallsFailed = "calls_failed";
inline constexpr const char* kMaxUs = "max_us";
inline constexpr const char* kServerCpuPercent = "server_cpu_percent";
inline constexpr const char* kQuietPrefix = "quiet:";

// CPU time of the calling thread, which unlike the wall clock leaves out waiting.
inline uint64_t threadCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<uint64_t>(t.tv_sec) * 1000000000u + static_cast<uint64_t>(t.tv_nsec);
}

// Sets p50 and p99 (microseconds) from per-call samples.
void setPercentileCounters(benchmark::State& state, std::vector<uint64_t>* samplesNs);

// Sets p50, p99 (microseconds) and allocations per call from one sample per iteration.
void setLatencyCounters(benchmark::State& state, std::vector<uint64_t>* samplesNs,
                        uint64_t allocations);

// The same for the limit measured beside a call (kLimitPrefix).
void setLimitLatencyCounters(benchmark::State& state, std::vector<uint64_t>* samplesNs);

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

// The prefix of counters that belong to the limit row measured beside a call row: the
// summary shows them as a row of their own, "limit/..." for "remote/...".
inline constexpr const char* kLimitPrefix = "limit:";

// Times a call and its limit in turn, once each per iteration, so that both see the
// machine at the same moments: load that comes and goes (other processes, frequency and
// idle states) weighs on both alike. The limit allocates nothing, so the allocations
// counted are the call's.
template <typename Call, typename Limit>
void pairedLatencyLoop(benchmark::State& state, Call&& call, Limit&& limit) {
  std::vector<uint64_t> samples;
  std::vector<uint64_t> limitSamples;
  samples.reserve(static_cast<size_t>(state.max_iterations));
  limitSamples.reserve(static_cast<size_t>(state.max_iterations));
  uint64_t cpu = 0;
  uint64_t limitCpu = 0;
  const uint64_t allocationsBefore = allocationCount();
  for (auto _ : state) {
    const uint64_t cpuStart = threadCpuNs();
    const uint64_t start = nowNs();
    limit();
    const uint64_t middle = nowNs();
    const uint64_t cpuMiddle = threadCpuNs();
    call();
    const uint64_t end = nowNs();
    const uint64_t cpuEnd = threadCpuNs();
    samples.push_back(end - middle);
    limitSamples.push_back(middle - start);
    cpu += cpuEnd - cpuMiddle;
    limitCpu += cpuMiddle - cpuStart;
  }
  setLatencyCounters(state, &samples, allocationCount() - allocationsBefore);
  setLimitLatencyCounters(state, &limitSamples);
  const double calls = std::max<double>(1.0, static_cast<double>(state.iterations()));
  state.counters[kCpuUs] = static_cast<double>(cpu) / calls / 1000.0;
  state.counters[std::string(kLimitPrefix) + kCpuUs] = static_cast<double>(limitCpu) / calls / 1000.0;
}

// The prefix of counters of the shared-memory spin ping-pong floor measured beside a row:
// the summary shows them as "floor/..." for "hot/...".
inline constexpr const char* kFloorPrefix = "floor:";

// Sets p50 and p99 (microseconds) under a prefix ("limit:", "floor:").
void setPrefixedPercentiles(benchmark::State& state, const char* prefix,
                            std::vector<uint64_t>* samplesNs);

// For calls that take a few microseconds: blocks of n back-to-back calls alternating with
// blocks of n round trips of their floor, each call and round trip timed on its own, so
// that a call finds the other side as a caller in a loop leaves it (spinning, not asleep)
// and both see the machine at the same moments. One iteration (Iterations(1), manual time).
// startFloor and stopFloor go around each block of the floor, untimed.
template <typename Call, typename Floor, typename StartFloor, typename StopFloor>
void pairedBlocks(benchmark::State& state, int blocks, int n, Call&& call, Floor&& floor,
                  StartFloor&& startFloor, StopFloor&& stopFloor) {
  std::vector<uint64_t> samples;
  std::vector<uint64_t> floorSamples;
  samples.reserve(static_cast<size_t>(blocks) * static_cast<size_t>(n));
  floorSamples.reserve(samples.capacity());
  for (auto _ : state) {
    const uint64_t start = nowNs();
    for (int b = 0; b < blocks; ++b) {
      startFloor();
      for (int i = 0; i < n; ++i) {
        const uint64_t t = nowNs();
        floor();
        floorSamples.push_back(nowNs() - t);
      }
      stopFloor();
      for (int i = 0; i < n; ++i) {
        const uint64_t t = nowNs();
        call();
        samples.push_back(nowNs() - t);
      }
    }
    state.SetIterationTime(static_cast<double>(nowNs() - start) / 1e9);
  }
  setPercentileCounters(state, &samples);
  setPrefixedPercentiles(state, kFloorPrefix, &floorSamples);
}

// Runs call(thread) on threads threads at once, each as often as it can for seconds, and
// gives the round trips per second of all of them together.
double roundTripsPerSecond(int threads, double seconds, const std::function<void(int)>& call);

// Sets the round trips per second of a throughput row (run with Iterations(1)).
void setRateCounter(benchmark::State& state, double roundTripsPerSecond);

// Round trips per second of call and of its limit, measured in turns of a quarter second,
// four turns each, on threads threads.
void pairedRates(benchmark::State& state, int threads, const std::function<void(int)>& call,
                 const std::function<void(int)>& limit);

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

// The same beside a limit of the same kind, in turns: each iteration runs a block of each,
// the one first in one iteration going second in the next, each block timed as a whole, so
// that load that comes and goes (other processes, the CPU's frequency) weighs on both alike.
// The row's mean and its allocations per call, and the limit's under prefix ("hand:mean"
// makes the row "hand/..." beside "record/...").
template <typename Call, typename Limit>
void pairedMeanLoop(benchmark::State& state, const char* prefix, Call&& call, Limit&& limit) {
  constexpr int kBlock = 32;
  uint64_t callNs = 0;
  uint64_t limitNs = 0;
  uint64_t callAllocations = 0;
  uint64_t limitAllocations = 0;
  auto block = [](auto& f, uint64_t* ns, uint64_t* allocations) {
    const uint64_t allocationsBefore = allocationCount();
    const uint64_t start = nowNs();
    for (int i = 0; i < kBlock; ++i) f();
    *ns += nowNs() - start;
    *allocations += allocationCount() - allocationsBefore;
  };
  bool limitFirst = true;
  for (auto _ : state) {
    if (limitFirst) block(limit, &limitNs, &limitAllocations);
    block(call, &callNs, &callAllocations);
    if (!limitFirst) block(limit, &limitNs, &limitAllocations);
    limitFirst = !limitFirst;
  }
  const double calls =
      std::max<double>(1.0, static_cast<double>(state.iterations()) * kBlock);
  state.counters[kMean] = static_cast<double>(callNs) / calls / 1000.0;
  state.counters[kAllocs] = static_cast<double>(callAllocations) / calls;
  state.counters[std::string(prefix) + kMean] = static_cast<double>(limitNs) / calls / 1000.0;
  state.counters[std::string(prefix) + kAllocs] = static_cast<double>(limitAllocations) / calls;
}

}  // namespace cfgsvr_bench
