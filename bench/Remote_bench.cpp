// Calls from this process to a server process, beside the raw ping-pongs of the same
// bytes: latency, round trips per second on several client threads against a pool of 8,
// allocations per call on both sides, and what a server holds per client and per remote
// binder.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "Child.h"
#include "Measure.h"
#include "PingPong.h"
#include "Remote.h"
#include "Rows.h"
#include "Services.h"
#include "SpinPingPong.h"

namespace cfgsvr_bench {

namespace {

const std::string kInstance = std::string(cfgsvr::IVxCamCfgSvr::descriptor) + "/bench";
constexpr int32_t kWaitMs = 10000;

// The server of the socket-path rows: the same server under a name of its own, which
// answers every hello on the socket path.
const std::string kSocketInstance = kInstance + "-socket";

std::shared_ptr<cfgsvr::IVxCamCfgSvr> connect(const std::string& instance = kInstance) {
  ndk::SpAIBinder binder(ABinderHost_waitForService(instance.c_str(), kWaitMs));
  return cfgsvr::IVxCamCfgSvr::fromBinder(binder);
}

// A server process of the run and this process's proxy of it, made on first use.
struct Remote {
  Remote(const std::string& instance, const std::vector<std::string>& environment)
      : server({kServerSwitch, instance}, -1, environment), proxy(connect(instance)) {}
  Child server;
  std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy;
  std::shared_ptr<Listener> listener = ndk::SharedRefBase::make<Listener>();
};
void startThreadPoolOnce() {
  // The server calls the listener from a thread of its own, outside any call of ours.
  static const bool started = [] {
    ABinderProcess_startThreadPool();
    return true;
  }();
  (void)started;
}
Remote& remote() {
  static Remote* r = [] {
    startThreadPoolOnce();
    return new Remote(kInstance, {});
  }();
  return *r;
}
// The socket-path rows: connections to this server carry every message on the socket.
Remote& socketRemote() {
  static Remote* r = [] {
    startThreadPoolOnce();
    return new Remote(kSocketInstance, {"BINDER_SHARED_MEMORY=0"});
  }();
  return *r;
}

int32_t serverAllocations(Remote& r) {
  int32_t n = 0;
  r.proxy->initLivePhotoParameter(&n);
  return n;
}
int32_t serverResidentKiB() {
  int32_t kib = 0;
  remote().proxy->FlushLivePhotoSession(&kib);
  return kib;
}

// Latency of call beside the raw ping-pong of its bytes, with allocations on both sides;
// the server's count has the cost of one query of it taken off.
template <typename Call>
void remoteLatency(benchmark::State& state, const WireSize& size, Call&& call,
                   Remote& r = remote()) {
  if (!r.proxy) {
    state.SkipWithError("no server");
    return;
  }
  EchoPeer peer(size.request(), size.reply(), 1);
  const int fd = size.requestObjects > 0 ? ::memfd_create("cfgsvr-bench", MFD_CLOEXEC) : -1;
  // Connections, threads and buffers are made before the timing starts.
  call();
  peer.roundTrip(0, fd);
  const int32_t first = serverAllocations(r);
  const int32_t queryCost = serverAllocations(r) - first;
  const int32_t before = serverAllocations(r);
  pairedLatencyLoop(state, call, [&] { peer.roundTrip(0, fd); });
  const int32_t after = serverAllocations(r);
  if (fd >= 0) ::close(fd);
  const double calls = std::max<double>(1.0, static_cast<double>(state.iterations()));
  state.counters[kServerAllocs] = static_cast<double>(after - before - queryCost) / calls;
  const std::string limit = kLimitPrefix;
  state.counters[limit + kRequestBytes] = static_cast<double>(size.request());
  state.counters[limit + kReplyBytes] = static_cast<double>(size.reply());
  state.counters[limit + kDescriptors] = size.requestObjects;
}

void SendCommand(benchmark::State& state, WireSize size) {
  int32_t result = 0;
  remoteLatency(state, size, [&] { remote().proxy->sendCommand(1, 2, 3, &result); });
}

// The same calls on the socket path.
void SocketSendCommand(benchmark::State& state, WireSize size) {
  int32_t result = 0;
  Remote& r = socketRemote();
  remoteLatency(state, size, [&] { r.proxy->sendCommand(1, 2, 3, &result); }, r);
}

void SocketSendBlockParam(benchmark::State& state, WireSize size, int64_t count) {
  std::vector<int32_t> values(static_cast<size_t>(count), 7);
  int32_t result = 0;
  Remote& r = socketRemote();
  remoteLatency(state, size, [&] { r.proxy->sendBlockParam(1, 2, values, &result); }, r);
}

// Round trips of the floor after it is unparked, untimed: the first wakes its peer.
constexpr int kFloorWarmRoundTrips = 10;

// For as long as it lives: this process on one CPU, the server and the floor's peer on
// another (see pickCpuPair).
class Pinned {
 public:
  Pinned(Remote& r, const SpinPeer& floor) : server_(r.server.pid()), floor_(floor.pid()) {
    const CpuPair cpus = pickCpuPair();
    pinned_ = cpus.caller >= 0;
    if (!pinned_) return;
    pinProcess(::getpid(), cpus.caller);
    pinProcess(server_, cpus.callee);
    pinProcess(floor_, cpus.callee);
  }
  ~Pinned() {
    if (!pinned_) return;
    pinProcess(::getpid(), -1);
    pinProcess(server_, -1);
  }
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;

 private:
  pid_t server_;
  pid_t floor_;
  bool pinned_ = false;
};

// Calls in blocks back to back, beside blocks of the spin ping-pong floor of their bytes:
// a caller in a loop, whose peer's thread is still spinning on the connection when the
// next call comes.
template <typename Call>
void hotLatency(benchmark::State& state, const WireSize& size, int blocks, int n, Call&& call) {
  if (!remote().proxy) {
    state.SkipWithError("no server");
    return;
  }
  SpinPeer floor(size.request(), size.reply());
  const Pinned pinned(remote(), floor);
  for (int i = 0; i < n; ++i) {  // warm: buffers made, both sides spinning
    call();
    floor.roundTrip();
  }
  floor.park();
  pairedBlocks(
      state, blocks, n, call, [&] { floor.roundTrip(); },
      [&] {
        floor.unpark();
        for (int i = 0; i < kFloorWarmRoundTrips; ++i) floor.roundTrip();
      },
      [&] { floor.park(); });
  state.counters[std::string(kFloorPrefix) + kRequestBytes] = static_cast<double>(size.request());
  state.counters[std::string(kFloorPrefix) + kReplyBytes] = static_cast<double>(size.reply());
}

void HotSendCommand(benchmark::State& state, WireSize size) {
  int32_t result = 0;
  hotLatency(state, size, 100, 200, [&] { remote().proxy->sendCommand(1, 2, 3, &result); });
}

void HotSendBlockParam(benchmark::State& state, WireSize size, int64_t count) {
  std::vector<int32_t> values(static_cast<size_t>(count), 7);
  int32_t result = 0;
  hotLatency(state, size, 40, 50,
             [&] { remote().proxy->sendBlockParam(1, 2, values, &result); });
}

void SendStringCommand(benchmark::State& state, WireSize size) {
  CallArguments args;
  int32_t result = 0;
  remoteLatency(state, size, [&] {
    remote().proxy->sendStringCommand(args.text, args.text, args.text, &result);
  });
}

void SendBlockParam(benchmark::State& state, WireSize size, int64_t count) {
  std::vector<int32_t> values(static_cast<size_t>(count), 7);
  int32_t result = 0;
  remoteLatency(state, size, [&] { remote().proxy->sendBlockParam(1, 2, values, &result); });
}

void SendFileDescriptor(benchmark::State& state, WireSize size) {
  CallArguments args;
  int32_t result = 0;
  remoteLatency(state, size, [&] {
    remote().proxy->sendFileDescriptor("a", args.marks, "b", args.handle, &result);
  });
  state.counters[kDescriptors] = 1;
}

// The server times its own calls to our listener, from a thread of its own, in turns with
// raw ping-pongs of the callback's bytes timed here.
void ListenerCallback(benchmark::State& state, WireSize size) {
  Remote& r = remote();
  if (!r.proxy) {
    state.SkipWithError("no server");
    return;
  }
  EchoPeer peer(size.request(), size.reply(), 1);
  SpinPeer floor(size.request(), size.reply());
  const Pinned pinned(r, floor);
  floor.park();
  r.proxy->unregisterListener(nullptr);
  r.proxy->registerListener(r.listener, 0);
  r.proxy->preLaunch(1000);  // warm
  r.proxy->preLaunch(0);
  constexpr int kTurns = 20;
  constexpr int32_t kCallbacks = 1000;
  std::vector<uint64_t> limitSamples;
  std::vector<uint64_t> floorSamples;
  limitSamples.reserve(kTurns * kCallbacks);
  floorSamples.reserve(kTurns * kCallbacks);
  for (auto _ : state) {
    const uint64_t start = nowNs();
    for (int turn = 0; turn < kTurns; ++turn) {
      for (int32_t i = 0; i < kCallbacks; ++i) {
        const uint64_t t = nowNs();
        peer.roundTrip(0);
        limitSamples.push_back(nowNs() - t);
      }
      floor.unpark();
      for (int i = 0; i < kFloorWarmRoundTrips; ++i) floor.roundTrip();
      for (int32_t i = 0; i < kCallbacks; ++i) {
        const uint64_t t = nowNs();
        floor.roundTrip();
        floorSamples.push_back(nowNs() - t);
      }
      floor.park();
      r.proxy->preLaunch(kCallbacks);
    }
    state.SetIterationTime(static_cast<double>(nowNs() - start) / 1e9);
  }
  int32_t p50 = 0;
  int32_t p99 = 0;
  r.proxy->checkIdentifyCode(&p50);
  r.proxy->ProcessLivePhotoRequest(cfgsvr::VxLivePhotoRequest(), &p99);
  r.proxy->unregisterListener(nullptr);
  state.counters[kP50] = p50 / 1000.0;
  state.counters[kP99] = p99 / 1000.0;
  setLimitLatencyCounters(state, &limitSamples);
  setPrefixedPercentiles(state, kFloorPrefix, &floorSamples);
  const std::string limit = kLimitPrefix;
  state.counters[limit + kRequestBytes] = static_cast<double>(size.request());
  state.counters[limit + kReplyBytes] = static_cast<double>(size.reply());
}

// sendCommand on threads client threads, sharing one proxy, against a pool of 8; beside it
// the raw ping-pong on as many socketpairs.
void RoundTrips(benchmark::State& state, WireSize size, int threads) {
  Remote& r = remote();
  if (!r.proxy) {
    state.SkipWithError("no server");
    return;
  }
  EchoPeer peer(size.request(), size.reply(), threads);
  const auto call = [&](int) {
    int32_t out = 0;
    r.proxy->sendCommand(1, 2, 3, &out);
  };
  const auto limit = [&](int i) { peer.roundTrip(i); };
  roundTripsPerSecond(threads, 0.1, call);  // every thread's connection made
  roundTripsPerSecond(threads, 0.1, limit);
  pairedRates(state, threads, call, limit);
}

// Resident memory that the server gains for each client process that holds a session.
void MemoryPerClient(benchmark::State& state) {
  constexpr int kClients = 16;
  Remote& r = remote();
  if (!r.proxy) {
    state.SkipWithError("no server");
    return;
  }
  double perClient = 0;
  for (auto _ : state) {
    const int32_t before = serverResidentKiB();
    std::vector<std::unique_ptr<Child>> clients;
    for (int i = 0; i < kClients; ++i) clients.push_back(std::make_unique<Child>(kIdleClientSwitch));
    // Each idle client makes one call once it is up; wait until the server saw them all.
    int32_t after = before;
    for (int tries = 0; tries < 100; ++tries) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      after = serverResidentKiB();
    }
    perClient = static_cast<double>(after - before) / kClients;
    state.SetIterationTime(1);
  }
  state.counters[kRssKiB] = perClient;
}

// Resident memory that the server gains per 1000 remote binders (listeners of this
// process) that it holds.
void MemoryPerThousandBinders(benchmark::State& state) {
  constexpr int kBinders = 4000;
  Remote& r = remote();
  if (!r.proxy) {
    state.SkipWithError("no server");
    return;
  }
  double perThousand = 0;
  for (auto _ : state) {
    r.proxy->unregisterListener(nullptr);
    std::vector<std::shared_ptr<Listener>> listeners;
    for (int i = 0; i < kBinders; ++i) listeners.push_back(ndk::SharedRefBase::make<Listener>());
    const int32_t before = serverResidentKiB();
    for (const auto& l : listeners) r.proxy->registerListener(l, 0);
    const int32_t after = serverResidentKiB();
    r.proxy->unregisterListener(nullptr);
    perThousand = static_cast<double>(after - before) * 1000.0 / kBinders;
    state.SetIterationTime(1);
  }
  state.counters[kRssKiB] = perThousand;
}

std::string gServiceDirectory;

}  // namespace

void useOwnServiceDirectory() {
  char dir[] = "/tmp/cfgsvr-bench-XXXXXX";  // mkdtemp makes it 0700
  if (::mkdtemp(dir) == nullptr) std::abort();
  gServiceDirectory = dir;
  ::setenv("BINDER_SERVICE_DIR", dir, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gServiceDirectory, ignored);
  });
}

int runServer(const char* instance) {
  exitWhenStdinCloses();
  raiseDescriptorLimit();
  if (instance == nullptr) instance = kInstance.c_str();
  ABinderProcess_setThreadPoolMaxThreadCount(kServerPoolThreads);
  auto server = ndk::SharedRefBase::make<Server>();
  if (AServiceManager_addService(server->asBinder().get(), instance) != EX_NONE) {
    std::fprintf(stderr, "cfgsvr_bench server: cannot publish %s\n", instance);
    return 1;
  }
  ABinderProcess_joinThreadPool();
  return 0;
}

int runIdleClient() {
  exitWhenStdinCloses();
  auto proxy = connect();
  int32_t result = 0;
  if (proxy) proxy->sendCommand(1, 2, 3, &result);
  for (;;) ::pause();
}

int runSteadyCalls(const char* row, int calls) {
  Remote& r = remote();
  if (!r.proxy) return 1;
  CallArguments args;
  std::vector<int32_t> block(65536, 7);
  int32_t result = 0;
  // The row is told apart once: the loop is what a profile of it looks at.
  const int which = std::strcmp(row, "sendFileDescriptor") == 0     ? 1
                    : std::strcmp(row, "sendBlockParam/65536") == 0 ? 2
                                                                     : 0;
  auto call = [&] {
    if (which == 1) {
      r.proxy->sendFileDescriptor("a", args.marks, "b", args.handle, &result);
    } else if (which == 2) {
      r.proxy->sendBlockParam(1, 2, block, &result);
    } else {
      r.proxy->sendCommand(1, 2, 3, &result);
    }
  };
  for (int i = 0; i < 100; ++i) call();  // connections, threads and buffers made
  for (int i = 0; i < calls; ++i) call();
  return 0;
}

int runRoundTrips(int threads, double seconds, const WireSize& size) {
  Remote& r = remote();
  if (!r.proxy) return 1;
  EchoPeer peer(size.request(), size.reply(), threads);
  const auto call = [&](int) {
    int32_t out = 0;
    r.proxy->sendCommand(1, 2, 3, &out);
  };
  const auto limit = [&](int i) { peer.roundTrip(i); };
  roundTripsPerSecond(threads, 0.1, call);
  roundTripsPerSecond(threads, 0.1, limit);
  for (int turn = 0; turn < 4; ++turn) {
    const double raw = roundTripsPerSecond(threads, seconds, limit);
    const double calls = roundTripsPerSecond(threads, seconds, call);
    std::printf("threads %d: raw %.0f/s, calls %.0f/s, ratio %.2f\n", threads, raw, calls,
                calls / raw);
    std::fflush(stdout);
  }
  return 0;
}

void registerRemoteRows(const std::vector<WireSize>& sizes) {
  auto sizeOf = [&](const std::string& row) {
    for (const WireSize& s : sizes) {
      if (s.row == row) return s;
    }
    std::abort();
  };
  auto latencyRow = [](const std::string& name, auto&& fn, auto... args) {
    benchmark::RegisterBenchmark(("remote/" + name).c_str(), fn, args...)
        ->MinTime(1.0)
        ->UseRealTime();
  };
  latencyRow("sendCommand", SendCommand, sizeOf("sendCommand"));
  latencyRow("sendStringCommand", SendStringCommand, sizeOf("sendStringCommand"));
  for (int64_t n : {16, 4096, 65536}) {
    const std::string row = "sendBlockParam/" + std::to_string(n);
    latencyRow(row, SendBlockParam, sizeOf(row), n);
  }
  latencyRow("sendFileDescriptor", SendFileDescriptor, sizeOf("sendFileDescriptor"));
  latencyRow("socket/sendCommand", SocketSendCommand, sizeOf("sendCommand"));
  latencyRow("socket/sendBlockParam/65536", SocketSendBlockParam, sizeOf("sendBlockParam/65536"),
             int64_t{65536});
  auto hotRow = [](const std::string& name, auto&& fn, auto... args) {
    benchmark::RegisterBenchmark(("hot/" + name).c_str(), fn, args...)
        ->Iterations(1)
        ->UseManualTime();
  };
  hotRow("sendCommand", HotSendCommand, sizeOf("sendCommand"));
  hotRow("sendBlockParam/65536", HotSendBlockParam, sizeOf("sendBlockParam/65536"),
         int64_t{65536});
  benchmark::RegisterBenchmark("remote/listenerCallback", ListenerCallback,
                               sizeOf("listenerCallback"))
      ->Iterations(1)
      ->UseManualTime();
  for (int threads : {1, 4, 8}) {
    benchmark::RegisterBenchmark(("remote/threads:" + std::to_string(threads)).c_str(),
                                 RoundTrips, sizeOf("sendCommand"), threads)
        ->Iterations(1)
        ->UseManualTime();
  }
  benchmark::RegisterBenchmark("memory/perClient", MemoryPerClient)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("memory/per1000Binders", MemoryPerThousandBinders)
      ->Iterations(1)
      ->UseManualTime();
}

}  // namespace cfgsvr_bench
