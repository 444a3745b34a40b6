// Isolation: a well-behaved client's small calls to a server, quiet, and then beside a
// hostile peer of the same server, each row measured on one server started for it. The
// server is the runtime tests' own (runtime_peer serve), whose kSleep lets peers hold its
// pool threads with slow calls; the client is this process, calling kEcho. The peers:
//   tricklingReaders   5 connections on the shared-memory path, each with a 64 KiB ring,
//                      that queue more pings than the server's ring holds and read nothing,
//                      freeing room for one answer now and then
//   refusedUidFlood    a uid the server's policy refuses, with idle connections that open
//                      again as soon as the server closes them (needs root)
//   slowCallers:16     one process whose 16 threads each call kSleep(75 ms) in a loop
//   rawSleeps:60       one process with 60 raw connections, each holding a kSleep(250 ms)
//   wakeFlood          4 connections that leave half a message header in their rings and
//                      send wake messages on their sockets thousands of times a second;
//                      the server's CPU over one second is read beside it
// A row's quiet figures are its "quiet/..." row in the summary.
#include <android/binder_host.h>
#include <android/binder_ibinder.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Child.h"
#include "HandClient.h"
#include "Isolation.h"
#include "Measure.h"
#include "Remote.h"
#include "Rows.h"
#include "RuntimeCalls.h"

namespace cfgsvr_bench {

namespace {

using cfgsvr_runtime_test::Binder;
using cfgsvr_runtime_test::RingClient;

constexpr int32_t kLookupWaitMs = 10000;
constexpr int kReportWaitMs = 20000;
constexpr int kWarmCalls = 200;
// Each window of timed calls ends after kMostCalls calls or kWindowMs, whichever comes
// first: beside a peer that holds the pool, a call may wait for a slow call to end.
constexpr int kMostCalls = 20000;
constexpr int kWindowMs = 1500;
// The wake flood's CPU window.
constexpr int kCpuWindowMs = 1000;

constexpr int kTricklers = 5;
constexpr uint32_t kTricklerRing = 64 * 1024;
// Each answer to a ping is a 40-byte header: 1,638 of them fill a 64 KiB ring.
constexpr int kTricklerPings = 1700;
constexpr int kTrickleMs = 300;

constexpr int kSlowThreads = 16;
constexpr int kSlowCallMs = 75;
// Below the 64 connections one peer process may keep on a server.
constexpr int kRawSleepConnections = 60;
constexpr int kRawSleepMs = 250;

constexpr int kWakeFlooders = 4;
constexpr int kWakePeriodUs = 800;

// The refused uid's flood, as the access tests make it: processes of a uid the policy
// leaves out, each with idle connections that open again as soon as they are closed.
constexpr const char* kAdmittedUid = "61002";
constexpr const char* kRefusedAs = "RUNTIME_PEER_AS=61003 61003 ";
constexpr int kFloodProcesses = 4;
constexpr int kFloodConnections = 64;

constexpr unsigned kAllSeals = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_SEAL;

AIBinder_Class* serverClass() {
  static AIBinder_Class* clazz = cfgsvr_runtime_test::defineClass(
      cfgsvr_runtime_test::kServerDescriptor,
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  return clazz;
}

Binder lookUp(const std::string& name) {
  Binder b(ABinderHost_waitForService(name.c_str(), kLookupWaitMs));
  if (b && !AIBinder_associateClass(b.get(), serverClass())) return Binder();
  return b;
}

// One byte or one line a peer writes when it reaches a point; empty when none came in time.
std::string readLine(int fd) {
  std::string line;
  const uint64_t deadline = nowNs() + static_cast<uint64_t>(kReportWaitMs) * 1000000u;
  while (true) {
    const uint64_t now = nowNs();
    if (now >= deadline) return std::string();
    pollfd p{fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>((deadline - now) / 1000000u) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::string();
    char c = 0;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::string();
    if (c == '\n') return line;
    line.push_back(c);
  }
}

void say(const char* line) {
  const std::string text = std::string(line) + "\n";
  if (::write(STDOUT_FILENO, text.data(), text.size()) < 0) {
    // the benchmark has gone; the peer ends with its standard input
  }
}

// Timed kEcho calls, until kMostCalls or kWindowMs.
struct Window {
  std::vector<uint64_t> samples;
  int failed = 0;
};
Window timedCalls(AIBinder* server) {
  Window w;
  w.samples.reserve(kMostCalls);
  const uint64_t end = nowNs() + static_cast<uint64_t>(kWindowMs) * 1000000u;
  for (int i = 0; i < kMostCalls && nowNs() < end; ++i) {
    int32_t result = 0;
    const uint64_t start = nowNs();
    const binder_status_t s =
        cfgsvr_runtime_test::callInt(server, cfgsvr_runtime_test::kEcho, i, &result);
    w.samples.push_back(nowNs() - start);
    w.failed += s != STATUS_OK || result != i + 1;
  }
  return w;
}

// The server's CPU over kCpuWindowMs, in percent of one CPU.
double serverCpuPercent(pid_t server) {
  const long before = cfgsvr_runtime_test::cpuTicksOf(server);
  const uint64_t start = nowNs();
  std::this_thread::sleep_for(std::chrono::milliseconds(kCpuWindowMs));
  const long after = cfgsvr_runtime_test::cpuTicksOf(server);
  const double seconds = static_cast<double>(nowNs() - start) / 1e9;
  if (before < 0 || after < 0) return -1;
  return static_cast<double>(after - before) / static_cast<double>(::sysconf(_SC_CLK_TCK)) /
         seconds * 100;
}

enum class Attack { kTricklingReaders, kRefusedUidFlood, kSlowCallers, kRawSleeps, kWakeFlood };

std::string gSystemDirectory;
int gServers = 0;

// The hostile peers of one row, started once the server serves; each has said it is in
// place when this returns true.
bool startAttack(Attack attack, const std::string& name,
                 std::vector<std::unique_ptr<Child>>* peers) {
  int reports[2];
  if (::pipe2(reports, O_CLOEXEC) != 0) return false;
  const std::string directory = ABinderHost_serviceDirectory();
  const Child::Program runtimePeer{CFGSVR_RUNTIME_PEER};
  std::vector<std::string> expected;
  switch (attack) {
    case Attack::kTricklingReaders:
      peers->push_back(std::make_unique<Child>(
          std::vector<std::string>{kTricklingReadersSwitch, directory, name,
                                   std::to_string(kTricklers)},
          reports[1], std::vector<std::string>{"BINDER_SHARED_MEMORY_BYTES=65536"}));
      expected.push_back("ready");
      break;
    case Attack::kRefusedUidFlood:
      for (int i = 0; i < kFloodProcesses; ++i) {
        peers->push_back(std::make_unique<Child>(
            runtimePeer,
            std::vector<std::string>{"flood", name, std::to_string(kFloodConnections), "reopen"},
            reports[1], std::vector<std::string>{kRefusedAs}));
        expected.push_back("open " + std::to_string(kFloodConnections));
      }
      break;
    case Attack::kSlowCallers:
      peers->push_back(std::make_unique<Child>(
          std::vector<std::string>{kSlowCallersSwitch, name, std::to_string(kSlowThreads),
                                   std::to_string(kSlowCallMs)},
          reports[1]));
      expected.push_back("ready");
      break;
    case Attack::kRawSleeps:
      peers->push_back(std::make_unique<Child>(
          runtimePeer,
          std::vector<std::string>{"raw-sleeps", name, std::to_string(kRawSleepConnections),
                                   std::to_string(kRawSleepMs)},
          reports[1]));
      expected.push_back("sent " + std::to_string(kRawSleepConnections));
      break;
    case Attack::kWakeFlood:
      peers->push_back(
          std::make_unique<Child>(std::vector<std::string>{kWakeFloodSwitch, directory, name,
                                                           std::to_string(kWakeFlooders)},
                                  reports[1]));
      expected.push_back("ready");
      break;
  }
  ::close(reports[1]);
  bool ok = true;
  for (size_t i = 0; i < expected.size() && ok; ++i) {
    const std::string line = readLine(reports[0]);
    ok = std::find(expected.begin(), expected.end(), line) != expected.end();
    if (!ok) std::fprintf(stderr, "cfgsvr_bench: a hostile peer said \"%s\"\n", line.c_str());
  }
  ::close(reports[0]);
  return ok;
}

void Isolation(benchmark::State& state, Attack attack) {
  // As for the other rows: this process offers every server the same connections.
  ABinderProcess_startThreadPool();
  if (attack == Attack::kRefusedUidFlood && ::geteuid() != 0) {
    state.SkipWithError("needs root, to run the flood as a uid of its own (61003)");
    return;
  }
  for (auto _ : state) {
    const std::string name = "cfgsvr.bench.Isolation/" + std::to_string(++gServers);
    std::vector<std::string> environment;
    if (attack == Attack::kRefusedUidFlood) {
      environment = {"BINDER_PUBLISH=system",
                     std::string("BINDER_SERVICE_ACCESS=uid:") + kAdmittedUid};
    }
    const int quietOutput = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    Child server(Child::Program{CFGSVR_RUNTIME_PEER},
                 {"serve", name, "--threads", std::to_string(kServerPoolThreads)}, quietOutput,
                 environment);
    if (quietOutput >= 0) ::close(quietOutput);
    Binder binder = lookUp(name);
    if (!binder) {
      ::kill(server.pid(), SIGKILL);
      state.SkipWithError("no server");
      break;
    }
    for (int i = 0; i < kWarmCalls; ++i) {
      int32_t result = 0;
      cfgsvr_runtime_test::callInt(binder.get(), cfgsvr_runtime_test::kEcho, i, &result);
    }
    Window quiet = timedCalls(binder.get());
    double quietCpu = -1;
    if (attack == Attack::kWakeFlood) quietCpu = serverCpuPercent(server.pid());

    std::vector<std::unique_ptr<Child>> peers;
    const bool placed = startAttack(attack, name, &peers);
    double attackedCpu = -1;
    if (placed && attack == Attack::kWakeFlood) attackedCpu = serverCpuPercent(server.pid());
    Window attacked;
    if (placed) attacked = timedCalls(binder.get());

    // The server goes first, so that it does not log the end of every hostile session.
    binder.reset();
    ::kill(server.pid(), SIGKILL);
    server.stop();
    peers.clear();
    if (!placed) {
      state.SkipWithError("the hostile peers did not get in place");
      break;
    }
    if (quiet.failed > 0 || attacked.failed > 0) {
      std::fprintf(stderr, "cfgsvr_bench: %d quiet and %d attacked calls failed\n", quiet.failed,
                   attacked.failed);
    }
    const std::string prefix = kQuietPrefix;
    state.counters[kCallsTimed] = static_cast<double>(attacked.samples.size());
    state.counters[kCallsFailed] = attacked.failed;
    const auto worst = [](const Window& w) {
      return w.samples.empty()
                 ? 0.0
                 : static_cast<double>(*std::max_element(w.samples.begin(), w.samples.end())) /
                       1000.0;
    };
    state.counters[kMaxUs] = worst(attacked);
    state.counters[prefix + kMaxUs] = worst(quiet);
    setPercentileCounters(state, &attacked.samples);
    state.counters[prefix + kCallsTimed] = static_cast<double>(quiet.samples.size());
    state.counters[prefix + kCallsFailed] = quiet.failed;
    setPrefixedPercentiles(state, kQuietPrefix, &quiet.samples);
    if (attack == Attack::kWakeFlood) {
      state.counters[kServerCpuPercent] = attackedCpu;
      state.counters[prefix + kServerCpuPercent] = quietCpu;
    }
    state.SetIterationTime(0);  // the row's figures are its counters
  }
}

// Waits up to timeoutMs for standard input to end; true when it did.
bool stdinEndedWithin(int timeoutMs) {
  pollfd p{STDIN_FILENO, POLLIN, 0};
  if (::poll(&p, 1, timeoutMs) <= 0) return false;
  char buffer[64];
  const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
  return n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN);
}

}  // namespace

int runTricklingReaders(const char* directory, const char* name, int count) {
  ::signal(SIGPIPE, SIG_IGN);
  std::vector<std::unique_ptr<RingClient>> readers;
  for (int i = 0; i < count; ++i) {
    readers.push_back(std::make_unique<RingClient>(directory, name));
    if (readers.back()->offer(kAllSeals, 0, kTricklerRing) != 1) {
      say("no ring");
      waitForStdinToClose();
      return 1;
    }
  }
  // More pings than the answers the server's ring holds, taken a hundred at a time.
  for (auto& reader : readers) {
    const std::vector<uint8_t> ping = cfgsvr_runtime_test::header(
        cfgsvr_runtime_test::kTransaction, cfgsvr_runtime_test::kPing, reader->root());
    for (int written = 0; written < kTricklerPings; ++written) {
      reader->write(ping);
      if (written % 100 == 99 && written < 1600 && !reader->taken()) {
        say("pings not taken");
        waitForStdinToClose();
        return 1;
      }
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  say("ready");
  while (!stdinEndedWithin(kTrickleMs)) {
    for (auto& reader : readers) reader->freeInTheirs(40);
  }
  return 0;
}

int runSlowCallers(const char* name, int threads, int ms) {
  exitWhenStdinCloses();
  Binder server = lookUp(name);
  if (!server) {
    say("no server");
    waitForStdinToClose();
    return 1;
  }
  std::atomic<int> started{0};
  for (int t = 0; t < threads; ++t) {
    std::thread([&server, &started, ms] {
      ++started;
      while (true) {
        int32_t result = 0;
        cfgsvr_runtime_test::callInt(server.get(), cfgsvr_runtime_test::kSleep, ms, &result);
      }
    }).detach();
  }
  while (started.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // Every thread's first call has reached the server, or waits in it for a thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(2 * ms));
  say("ready");
  for (;;) ::pause();
}

int runWakeFlood(const char* directory, const char* name, int count) {
  ::signal(SIGPIPE, SIG_IGN);
  exitWhenStdinCloses();
  std::vector<std::unique_ptr<RingClient>> flooders;
  for (int i = 0; i < count; ++i) {
    flooders.push_back(std::make_unique<RingClient>(directory, name));
    if (flooders.back()->offer(kAllSeals, 0, kTricklerRing) != 1) {
      say("no ring");
      for (;;) ::pause();
    }
    std::vector<uint8_t> half = cfgsvr_runtime_test::header(
        cfgsvr_runtime_test::kTransaction, cfgsvr_runtime_test::kPing, flooders.back()->root());
    half.resize(20);
    flooders.back()->write(half);
  }
  const std::vector<uint8_t> wake = cfgsvr_runtime_test::header(cfgsvr_runtime_test::kWake);
  bool said = false;
  while (true) {
    for (auto& flooder : flooders) flooder->sendOnSocket(wake);
    if (!said) say("ready");
    said = true;
    std::this_thread::sleep_for(std::chrono::microseconds(kWakePeriodUs));
  }
}

void registerIsolationRows() {
  // The refused uid's flood reaches its server in a system directory open to every uid;
  // this process and every child look there second. Before any lookup fixes the directory.
  char dir[] = "/tmp/cfgsvr-bench-system-XXXXXX";
  if (::mkdtemp(dir) == nullptr || ::chmod(dir, 0755) != 0) std::abort();
  gSystemDirectory = dir;
  ::setenv("BINDER_SYSTEM_SERVICE_DIR", dir, 1);
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(gSystemDirectory, ignored);
  });
  const struct {
    const char* row;
    Attack attack;
  } rows[] = {
      {"isolation/tricklingReaders", Attack::kTricklingReaders},
      {"isolation/refusedUidFlood", Attack::kRefusedUidFlood},
      {"isolation/slowCallers:16", Attack::kSlowCallers},
      {"isolation/rawSleeps:60", Attack::kRawSleeps},
      {"isolation/wakeFlood", Attack::kWakeFlood},
  };
  for (const auto& r : rows) {
    benchmark::RegisterBenchmark(r.row, Isolation, r.attack)->Iterations(1)->UseManualTime();
  }
}

}  // namespace cfgsvr_bench
