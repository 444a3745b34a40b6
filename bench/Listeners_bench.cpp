// The example server (examples/server) with stopped listeners: how many unrelated calls
// (sendCommand) it answers a second while eight threads call checkIdentifyCode (each every
// 5 ms at most), which asks
// every listener and awaits the answers, with one running listener process and 0 to 3
// stopped ones (SIGSTOP). A stopped listener should cost checkIdentifyCode its answer
// deadline once, not on every request, so the rate stays near the rate with none.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "../examples/server/ExampleServer.h"
#include "Child.h"
#include "Listeners.h"
#include "Measure.h"
#include "Rows.h"
#include "Services.h"

namespace cfgsvr_bench {

namespace {

constexpr int32_t kLookupWaitMs = 10000;
constexpr int kReportWaitMs = 10000;
constexpr int kCheckers = 8;
// Each checker calls this often at most: requests a server gets, not a flood that would
// measure the server's CPU instead of its waits.
constexpr auto kCheckPeriod = std::chrono::milliseconds(5);
// checkIdentifyCode awaits an answer for up to 2 s: the first requests wait that long for
// a stopped listener; the rate is measured after them.
constexpr auto kFirstRequests = std::chrono::milliseconds(2300);
constexpr auto kMeasured = std::chrono::milliseconds(1000);
// Longer than the row: the stopped listeners stay in the list throughout, so the row
// measures checkIdentifyCode's waits, not the list dropping them.
constexpr const char* kListenerDeadline = "CFGSVR_LISTENER_DEADLINE_MS=60000";
// On the socket path: calls on shared memory spin, and their rate would swing with where
// the scheduler puts the server's threads from one row's server to the next.
constexpr const char* kSocketPath = "BINDER_SHARED_MEMORY=0";

bool awaitReport(int fd) {
  pollfd p{fd, POLLIN, 0};
  char mark = 0;
  return ::poll(&p, 1, kReportWaitMs) == 1 && ::read(fd, &mark, 1) == 1 && mark == '+';
}

int gServers = 0;
double gRateWithNone = 0;

void StoppedListeners(benchmark::State& state, int stopped) {
  for (auto _ : state) {
    const std::string instance = std::string(cfgsvr::IVxCamCfgSvr::descriptor) + "/listeners" +
                                 std::to_string(++gServers);
    Child server({kExampleServerSwitch, instance}, -1, {kListenerDeadline, kSocketPath});
    ndk::SpAIBinder binder(ABinderHost_waitForService(instance.c_str(), kLookupWaitMs));
    std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
    if (proxy == nullptr) {
      state.SkipWithError("no server");
      break;
    }
    int reports[2];
    if (::pipe2(reports, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe2 failed");
      break;
    }
    std::vector<std::unique_ptr<Child>> holders;
    bool registered = true;
    for (int i = 0; i <= stopped; ++i) {
      holders.push_back(std::make_unique<Child>(
          std::vector<std::string>{kListenersSwitch, instance}, reports[1]));
      registered = registered && awaitReport(reports[0]);
    }
    ::close(reports[0]);
    ::close(reports[1]);
    if (!registered) {
      state.SkipWithError("a listener process did not register");
      break;
    }
    for (size_t i = 1; i < holders.size(); ++i) ::kill(holders[i]->pid(), SIGSTOP);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> checks{0};
    std::vector<std::thread> checkers;
    for (int i = 0; i < kCheckers; ++i) {
      checkers.emplace_back([&] {
        while (!done.load()) {
          int32_t entries = 0;
          proxy->checkIdentifyCode(&entries);
          checks.fetch_add(1);
          std::this_thread::sleep_for(kCheckPeriod);
        }
      });
    }
    std::this_thread::sleep_for(kFirstRequests);
    const uint64_t checksBefore = checks.load();
    int failed = 0;
    uint64_t calls = 0;
    const auto start = std::chrono::steady_clock::now();
    auto now = start;
    while (now - start < kMeasured) {
      int32_t result = 0;
      failed += !proxy->sendCommand(1, 2, 3, &result).isOk();
      ++calls;
      now = std::chrono::steady_clock::now();
    }
    const double seconds = std::chrono::duration<double>(now - start).count();
    const uint64_t checked = checks.load() - checksBefore;
    done = true;
    for (std::thread& t : checkers) t.join();
    for (size_t i = 1; i < holders.size(); ++i) ::kill(holders[i]->pid(), SIGKILL);
    proxy.reset();
    binder = ndk::SpAIBinder();
    server.stop();
    holders.clear();
    if (failed > 0) {
      state.SkipWithError("a call failed");
      break;
    }
    const double rate = static_cast<double>(calls) / seconds;
    if (stopped == 0) gRateWithNone = rate;
    state.counters[kRate] = rate;
    state.counters[kChecksPerSecond] = static_cast<double>(checked) / seconds;
    if (gRateWithNone > 0) state.counters[kOfRateWithNone] = 100 * rate / gRateWithNone;
    state.SetIterationTime(0);  // the row's figures are its counters, not its duration
  }
}

}  // namespace

int runExampleServer(const char* instance) {
  exitWhenStdinCloses();
  auto server = ndk::SharedRefBase::make<cfgsvr_example::ExampleServer>();
  ABinderProcess_setThreadPoolMaxThreadCount(4);  // as the example server's program
  if (AServiceManager_addService(server->asBinder().get(), instance) != EX_NONE) return 1;
  ABinderProcess_joinThreadPool();
  return 1;
}

int runListeners(const char* instance) {
  exitWhenStdinCloses();
  ABinderProcess_startThreadPool();  // the server calls the listener back
  ndk::SpAIBinder binder(ABinderHost_waitForService(instance, kLookupWaitMs));
  std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
  auto listener = ndk::SharedRefBase::make<Listener>();
  const bool ok = proxy != nullptr && proxy->registerListener(listener, 0).isOk();
  const char mark = ok ? '+' : '-';
  if (::write(STDOUT_FILENO, &mark, 1) != 1 || !ok) return 1;
  for (;;) ::pause();
}

void registerListenerRows() {
  for (int stopped : {0, 1, 2, 3}) {
    benchmark::RegisterBenchmark(("listeners/stopped:" + std::to_string(stopped)).c_str(),
                                 StoppedListeners, stopped)
        ->Iterations(1)
        ->UseManualTime();
  }
}

}  // namespace cfgsvr_bench
