// Calls through proxy, parcels and stub inside one process, beside a plain virtual call:
// what the library and the parcels cost before any socket.
#include <benchmark/benchmark.h>
#include <string.h>

#include "ForwardingBinder.h"
#include "Measure.h"
#include "Rows.h"
#include "Services.h"

namespace cfgsvr_bench {

namespace {

// Each row prepares its arguments, then gives countedLoop a lambda that makes one call or one
// copy. The proxied rows reach a single Server, created on first use and kept for the whole run,
// while VirtualCall makes its own and calls it directly, which gives the baseline to subtract.
// Nothing here registers itself: registerInProcessRows has to run before the benchmarks start, or
// these rows do not appear.
std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxyForServer() {
  static std::shared_ptr<Server> server = ndk::SharedRefBase::make<Server>();
  return cfgsvr_test::proxyThroughParcels<cfgsvr::IVxCamCfgSvr>(server);
}

void VirtualCall(benchmark::State& state) {
  std::shared_ptr<cfgsvr::IVxCamCfgSvr> server = ndk::SharedRefBase::make<Server>();
  // Called through the interface type, so the call has the same signature as in SendCommand but
  // touches no parcel.
  cfgsvr::IVxCamCfgSvr* target = server.get();
  int32_t result = 0;
  countedLoop(state, [&] {
    benchmark::DoNotOptimize(target);  // keeps the call virtual
    ndk::ScopedAStatus status = target->sendCommand(1, 2, 3, &result);
    benchmark::DoNotOptimize(status.isOk());
  });
}

void SendCommand(benchmark::State& state) {
  auto proxy = proxyForServer();
  int32_t result = 0;
  countedLoop(state, [&] {
    ndk::ScopedAStatus status = proxy->sendCommand(1, 2, 3, &result);
    benchmark::DoNotOptimize(status.isOk());
  });
}

// One text fills all three parameters, so its length weighs three times in the request.
void SendStringCommand(benchmark::State& state) {
  auto proxy = proxyForServer();
  CallArguments args;
  int32_t result = 0;
  countedLoop(state, [&] {
    ndk::ScopedAStatus status = proxy->sendStringCommand(args.text, args.text, args.text, &result);
    benchmark::DoNotOptimize(status.isOk());
  });
}

void SendBlockParam(benchmark::State& state, int64_t count) {
  auto proxy = proxyForServer();
  std::vector<int32_t> values(static_cast<size_t>(count), 7);
  int32_t result = 0;
  countedLoop(state, [&] {
    ndk::ScopedAStatus status = proxy->sendBlockParam(1, 2, values, &result);
    benchmark::DoNotOptimize(status.isOk());
  });
  // Only the values count, so the rate can be set beside the memcpy row: 65536 values are 262144
  // bytes per call.
  state.SetBytesProcessed(state.iterations() * count * 4);
}

// The bytes of sendBlockParam's values copied once, for scale.
void Memcpy(benchmark::State& state, int64_t count) {
  std::vector<int32_t> from(static_cast<size_t>(count), 7);
  std::vector<int32_t> to(from.size());
  countedLoop(state, [&] {
    ::memcpy(to.data(), from.data(), from.size() * sizeof(int32_t));
    // Makes the compiler assume that the copied bytes are read; with nobody using the target
    // vector, it could otherwise drop the copy.
    benchmark::ClobberMemory();
  });
  state.SetBytesProcessed(state.iterations() * count * 4);
}

// Each descriptor is duplicated into the request, handed to the stub and closed there.
void SendFileDescriptor(benchmark::State& state) {
  auto proxy = proxyForServer();
  // Built once outside the loop. The call sends duplicates, so the descriptors held here stay
  // valid for every iteration.
  CallArguments args;
  int32_t result = 0;
  countedLoop(state, [&] {
    ndk::ScopedAStatus status =
        proxy->sendFileDescriptor("a", args.marks, "b", args.handle, &result);
    benchmark::DoNotOptimize(status.isOk());
  });
  // A constant written by hand, not a count taken from the call.
  state.counters[kDescriptors] = 1;
}

// After the first successful answer the generated proxy replies from its own cache, so this row
// shows the cost of a call that builds no parcel.
void InterfaceVersionCached(benchmark::State& state) {
  auto proxy = proxyForServer();
  int32_t version = 0;
  countedLoop(state, [&] {
    ndk::ScopedAStatus status = proxy->getInterfaceVersion(&version);
    benchmark::DoNotOptimize(status.isOk());
  });
}

}  // namespace

void registerInProcessRows() {
  benchmark::RegisterBenchmark("inproc/virtualCall", VirtualCall);
  benchmark::RegisterBenchmark("inproc/sendCommand", SendCommand);
  benchmark::RegisterBenchmark("inproc/sendStringCommand", SendStringCommand);
  for (int64_t n : {16, 4096, 65536}) {
    // The joined name is a temporary that lasts until the end of this statement; the library keeps
    // its own copy.
    benchmark::RegisterBenchmark(("inproc/sendBlockParam/" + std::to_string(n)).c_str(),
                                 SendBlockParam, n);
  }
  // The number in the name counts 32-bit values, as in the sendBlockParam rows, so this copies 256
  // KiB. The braces give the argument the int64_t type that Memcpy takes.
  benchmark::RegisterBenchmark("inproc/memcpy/65536", Memcpy, int64_t{65536});
  benchmark::RegisterBenchmark("inproc/sendFileDescriptor", SendFileDescriptor);
  benchmark::RegisterBenchmark("inproc/interfaceVersionCached", InterfaceVersionCached);
}

}  // namespace cfgsvr_bench
