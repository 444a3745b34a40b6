// The limit rows: each call's bytes as a raw ping-pong between two processes, and raw
// round trips per second on 1, 4 and 8 socketpairs served by one peer process.
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <memory>

#include "Measure.h"
#include "PingPong.h"
#include "Rows.h"

namespace cfgsvr_bench {

namespace {

void PingPong(benchmark::State& state, WireSize size) {
  EchoPeer peer(size.request(), size.reply(), 1);
  const int fd = size.requestObjects > 0 ? ::memfd_create("cfgsvr-bench", MFD_CLOEXEC) : -1;
  // A first trip outside the timing: the peer is up and its buffers are made.
  if (!peer.roundTrip(0, fd)) state.SkipWithError("the echo peer does not answer");
  latencyLoop(state, [&] { peer.roundTrip(0, fd); });
  if (fd >= 0) ::close(fd);
  state.counters[kRequestBytes] = static_cast<double>(size.request());
  state.counters[kReplyBytes] = static_cast<double>(size.reply());
  state.counters[kDescriptors] = size.requestObjects;
}

void RoundTrips(benchmark::State& state, WireSize size, int threads) {
  EchoPeer peer(size.request(), size.reply(), threads);
  for (int i = 0; i < threads; ++i) peer.roundTrip(i);
  double rate = 0;
  for (auto _ : state) {
    const uint64_t start = nowNs();
    rate = roundTripsPerSecond(threads, 1.0, [&](int i) { peer.roundTrip(i); });
    state.SetIterationTime(static_cast<double>(nowNs() - start) / 1e9);
  }
  setRateCounter(state, rate);
  state.counters[kRequestBytes] = static_cast<double>(size.request());
  state.counters[kReplyBytes] = static_cast<double>(size.reply());
}

}  // namespace

void registerLimitRows(const std::vector<WireSize>& sizes) {
  for (const WireSize& size : sizes) {
    benchmark::RegisterBenchmark(("limit/" + size.row).c_str(), PingPong, size)
        ->MinTime(0.5)
        ->UseRealTime();
  }
  // The round trips of sendCommand.
  for (int threads : {1, 4, 8}) {
    benchmark::RegisterBenchmark(("limit/threads:" + std::to_string(threads)).c_str(), RoundTrips,
                                 sizes.front(), threads)
        ->Iterations(1)
        ->UseManualTime();
  }
}

}  // namespace cfgsvr_bench
