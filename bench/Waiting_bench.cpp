// What waiting costs in CPU: a client and a server process that make no calls, and a
// client that makes one call every 10 ms, on the shared-memory path beside the socket path.
// Both processes are children of this one, so that their CPU clocks hold nothing else; each
// is read with clock_gettime on the process's CPU clock.
#include <android/binder_host.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Child.h"
#include "Measure.h"
#include "Remote.h"
#include "Rows.h"
#include "Services.h"

namespace cfgsvr_bench {

namespace {

const std::string kWaitInstance = std::string(cfgsvr::IVxCamCfgSvr::descriptor) + "/bench-wait";
const std::string kWaitSocketInstance = kWaitInstance + "-socket";
const char* const kSocketPath = "BINDER_SHARED_MEMORY=0";
constexpr int kWarmCalls = 20;
constexpr int kReportWaitMs = 20000;

// CPU time used so far by every thread of process pid, in ns; -1 when it is gone.
int64_t processCpuNs(pid_t pid) {
  clockid_t clock;
  timespec t{};
  if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &t) != 0) return -1;
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Waits for the byte a paced client writes when it reaches a point; false when it does not
// come in time (the client failed).
bool awaitReport(int fd, char expected) {
  pollfd pfd{fd, POLLIN, 0};
  char c = 0;
  return ::poll(&pfd, 1, kReportWaitMs) == 1 && ::read(fd, &c, 1) == 1 && c == expected;
}

// A paced client of the server published as instance, its CPU and the server's read
// between two of its reports.
struct PacedRun {
  bool ok = false;
  double cpuNs = 0;    // client and server together
  double seconds = 0;  // of the window
};

PacedRun pacedRun(const std::string& instance, pid_t server, bool socketPath, int periodUs,
                  int calls, double idleSeconds) {
  PacedRun run;
  int pipeFds[2];
  if (::pipe2(pipeFds, O_CLOEXEC) != 0) return run;
  std::vector<std::string> env;
  if (socketPath) env.push_back(kSocketPath);
  Child client({kPacedClientSwitch, instance, std::to_string(periodUs), std::to_string(calls)},
               pipeFds[1], env);
  ::close(pipeFds[1]);
  if (awaitReport(pipeFds[0], 'r')) {
    // An idle pair is measured once the last warm-up call's spinning has ended.
    if (calls == 0) std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const uint64_t start = nowNs();
    const int64_t before = processCpuNs(client.pid()) + processCpuNs(server);
    bool reported = true;
    if (calls == 0) {
      std::this_thread::sleep_for(std::chrono::duration<double>(idleSeconds));
    } else {
      reported = awaitReport(pipeFds[0], 'd');
      // What the server spins after the last reply belongs to the calls as well.
      std::this_thread::sleep_for(std::chrono::microseconds(periodUs));
    }
    const int64_t clientAfter = processCpuNs(client.pid());
    const int64_t serverAfter = processCpuNs(server);
    run.seconds = static_cast<double>(nowNs() - start) / 1e9;
    run.ok = reported && clientAfter >= 0 && serverAfter >= 0;
    run.cpuNs = static_cast<double>(clientAfter + serverAfter - before);
  }
  ::close(pipeFds[0]);
  return run;
}

// The two servers of these rows: one on each path.
struct WaitServers {
  Child shared{std::vector<std::string>{kServerSwitch, kWaitInstance}};
  Child socket{std::vector<std::string>{kServerSwitch, kWaitSocketInstance}, -1, {kSocketPath}};
};
WaitServers& waitServers() {
  static WaitServers* servers = new WaitServers;
  return *servers;
}

double idleSeconds() {
  const char* value = std::getenv("CFGSVR_BENCH_IDLE_SECONDS");
  const double seconds = value != nullptr ? std::atof(value) : 0;
  return seconds > 0 ? seconds : 2.0;
}

// A client and a server that make no calls: their CPU together, in percent of one CPU.
void IdlePair(benchmark::State& state) {
  WaitServers& s = waitServers();
  const double seconds = idleSeconds();
  PacedRun shared;
  PacedRun socket;
  for (auto _ : state) {
    shared = pacedRun(kWaitInstance, s.shared.pid(), false, 0, 0, seconds);
    socket = pacedRun(kWaitSocketInstance, s.socket.pid(), true, 0, 0, seconds);
    state.SetIterationTime(shared.seconds + socket.seconds);
  }
  if (!shared.ok || !socket.ok) {
    state.SkipWithError("a client or server failed");
    return;
  }
  state.counters[kCpuPercent] = shared.cpuNs / 1e9 / shared.seconds * 100;
  state.counters[kIdleSeconds] = seconds;
  state.counters[std::string(kSocketPrefix) + kCpuPercent] =
      socket.cpuNs / 1e9 / socket.seconds * 100;
  state.counters[std::string(kSocketPrefix) + kIdleSeconds] = seconds;
}

// One sendCommand every 10 ms: the CPU of client and server together per call, on each
// path, in turns.
void CallEvery10ms(benchmark::State& state) {
  constexpr int kTurns = 4;
  constexpr int kCalls = 50;
  constexpr int kPeriodUs = 10000;
  WaitServers& s = waitServers();
  double shared = 0;
  double socket = 0;
  for (auto _ : state) {
    const uint64_t start = nowNs();
    for (int turn = 0; turn < kTurns; ++turn) {
      const PacedRun a = pacedRun(kWaitInstance, s.shared.pid(), false, kPeriodUs, kCalls, 0);
      const PacedRun b = pacedRun(kWaitSocketInstance, s.socket.pid(), true, kPeriodUs, kCalls, 0);
      if (!a.ok || !b.ok) {
        state.SkipWithError("a client or server failed");
        return;
      }
      shared += a.cpuNs;
      socket += b.cpuNs;
    }
    state.SetIterationTime(static_cast<double>(nowNs() - start) / 1e9);
  }
  state.counters[kCpuPerCallUs] = shared / (kTurns * kCalls) / 1000;
  state.counters[std::string(kSocketPrefix) + kCpuPerCallUs] = socket / (kTurns * kCalls) / 1000;
}

}  // namespace

int runPacedClient(const char* instance, int periodUs, int calls) {
  exitWhenStdinCloses();
  // As a client that takes callbacks would: its pool offers the server connections.
  ABinderProcess_startThreadPool();
  ndk::SpAIBinder binder(ABinderHost_waitForService(instance, 10000));
  auto proxy = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
  if (!proxy) return 1;
  int32_t result = 0;
  for (int i = 0; i < kWarmCalls; ++i) proxy->sendCommand(1, 2, 3, &result);
  if (::write(STDOUT_FILENO, "r", 1) != 1) return 1;
  timespec next{};
  ::clock_gettime(CLOCK_MONOTONIC, &next);
  for (int i = 0; i < calls; ++i) {
    next.tv_nsec += static_cast<long>(periodUs) * 1000;
    while (next.tv_nsec >= 1000000000) {
      next.tv_nsec -= 1000000000;
      ++next.tv_sec;
    }
    while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
    proxy->sendCommand(1, 2, 3, &result);
  }
  if (calls > 0 && ::write(STDOUT_FILENO, "d", 1) != 1) return 1;
  for (;;) ::pause();
}

void registerWaitingRows() {
  benchmark::RegisterBenchmark("cpu/idlePair", IdlePair)->Iterations(1)->UseManualTime();
  benchmark::RegisterBenchmark("cpu/callEvery10ms", CallEvery10ms)->Iterations(1)->UseManualTime();
}

}  // namespace cfgsvr_bench
