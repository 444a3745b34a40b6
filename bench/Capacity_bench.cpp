// What a server process costs as its peers grow: its threads, open descriptors and
// resident memory with 1 to 1,000 idle client processes connected, and with 1,000
// connections that never speak, each beside the latency of sendCommand from this process
// meanwhile. Every row starts a server of its own and leaves nothing behind it.
#include <android/binder_host.h>
#include <android/binder_process.h>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Capacity.h"
#include "Child.h"
#include "Measure.h"
#include "PingPong.h"
#include "Remote.h"
#include "Rows.h"
#include "Services.h"

namespace cfgsvr_bench {

namespace {

constexpr int32_t kLookupWaitMs = 10000;
// The time all peers of a row have to report: 1,000 clients take well under a second
// here, the rest is room for a loaded machine.
constexpr int kPeersWaitMs = 20000;
// A server's figures count as settled when kSettleSamples readings kSettleSampleMs apart
// agree; they are taken as they are after kSettleWaitMs.
constexpr int kSettleSampleMs = 20;
constexpr int kSettleSamples = 10;
constexpr int kSettleWaitMs = 5000;
constexpr int kWarmCalls = 100;
constexpr int kTimedCalls = 10000;
// Below the connections one peer process may keep on a server (64 by default).
constexpr int kConnectionsPerHelper = 50;
// A connect that finds the server's listen queue full waits at most this long.
constexpr time_t kConnectWaitS = 5;
// A server closes a connection that has not finished its hello after a while (5 s by
// default); the silent row must see its connections still held when it reads the server.
constexpr const char* kHelloTimeoutSetting = "BINDER_HELLO_TIMEOUT_MS=60000";

enum class Peers { kIdleClients, kSilentConnections };

void report(bool ok) {
  const char mark = ok ? '+' : '-';
  ssize_t n;
  do n = ::write(STDOUT_FILENO, &mark, 1);
  while (n < 0 && errno == EINTR);
}

[[noreturn]] void runForkedIdleClient(pid_t spawner, const char* instance) {
  // Killed with the process that forked it, however that one goes.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != spawner) ::_exit(1);
  ndk::SpAIBinder binder(ABinderHost_waitForService(instance, kLookupWaitMs));
  const std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
  int32_t result = 0;
  const bool ok = proxy != nullptr && proxy->sendCommand(1, 2, 3, &result).isOk();
  report(ok);
  if (!ok) ::_exit(1);
  for (;;) ::pause();
}

// The service socket of instance: the file the runtime names after it in the service
// directory, with '/' and every byte outside [A-Za-z0-9._-@:+] written as %XX.
std::string serviceSocketPath(const std::string& instance) {
  std::string path = std::string(ABinderHost_serviceDirectory()) + "/";
  for (const char ch : instance) {
    const auto c = static_cast<unsigned char>(ch);
    if (std::isalnum(c) || std::strchr("._-@:+", c) != nullptr) {
      path.push_back(ch);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      path.append(escaped);
    }
  }
  return path;
}

// Reads the peers' reports until expected have come or kPeersWaitMs has passed; gives the
// number that connected.
int awaitPeers(int reports, int expected) {
  const uint64_t deadline = nowNs() + static_cast<uint64_t>(kPeersWaitMs) * 1000000u;
  int reported = 0;
  int connected = 0;
  char buffer[512];
  while (reported < expected) {
    const uint64_t now = nowNs();
    if (now >= deadline) break;
    pollfd p{reports, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>((deadline - now) / 1000000u) + 1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(reports, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // every peer has gone
    for (ssize_t i = 0; i < n; ++i) {
      ++reported;
      connected += buffer[i] == '+';
    }
  }
  if (reported < expected) {
    std::fprintf(stderr, "cfgsvr_bench: %d of %d peers did not report within %d ms\n",
                 expected - reported, expected, kPeersWaitMs);
  }
  return connected;
}

struct ServerFigures {
  int threads = -1;
  int descriptors = -1;
  long residentKiB = -1;
};

// The server's figures once its threads and descriptors have stopped changing and it
// holds at least minDescriptors: a connect returns once the connection is queued, before
// the server has accepted it.
ServerFigures settledFigures(pid_t server, int minDescriptors) {
  const uint64_t deadline = nowNs() + static_cast<uint64_t>(kSettleWaitMs) * 1000000u;
  ServerFigures last;
  int same = 0;
  while (nowNs() < deadline) {
    ServerFigures now;
    now.threads = threadsOf(server);
    now.descriptors = descriptorsOf(server);
    const bool unchanged = now.threads == last.threads && now.descriptors == last.descriptors;
    same = unchanged ? same + 1 : 0;
    last = now;
    if (same >= kSettleSamples && now.descriptors >= minDescriptors) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(kSettleSampleMs));
  }
  last.residentKiB = residentKiBOf(server);
  return last;
}

// The processes that hold count peers of instance, each reporting on reports.
std::vector<std::unique_ptr<Child>> startPeers(Peers peers, int count, const std::string& instance,
                                               int reports) {
  std::vector<std::unique_ptr<Child>> started;
  if (peers == Peers::kIdleClients) {
    started.push_back(std::make_unique<Child>(
        std::vector<std::string>{kIdleClientsSwitch, std::to_string(count), instance}, reports));
    return started;
  }
  const std::string socketPath = serviceSocketPath(instance);
  for (int left = count; left > 0; left -= kConnectionsPerHelper) {
    const int connections = std::min(left, kConnectionsPerHelper);
    started.push_back(std::make_unique<Child>(
        std::vector<std::string>{kSilentConnectionsSwitch, std::to_string(connections), socketPath},
        reports));
  }
  return started;
}

int gServers = 0;

// One server with count peers: its figures, then sendCommand from this process beside
// them, timed in turns with the raw ping-pong of its bytes, so that runs on a machine
// that is busy one hour and idle the next compare. The server is stopped before its
// peers, so that it does not log the end of a thousand sessions.
void Capacity(benchmark::State& state, WireSize size, Peers peers, int count) {
  // As for the other remote rows: this process then offers every server the same
  // connections to call it on, whether or not those rows ran before.
  ABinderProcess_startThreadPool();
  for (auto _ : state) {
    const std::string instance =
        std::string(cfgsvr::IVxCamCfgSvr::descriptor) + "/capacity" + std::to_string(++gServers);
    Child server({kServerSwitch, instance}, -1, {kHelloTimeoutSetting});
    ndk::SpAIBinder binder(ABinderHost_waitForService(instance.c_str(), kLookupWaitMs));
    std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
    if (proxy == nullptr) {
      state.SkipWithError("no server");
      break;
    }
    EchoPeer raw(size.request(), size.reply(), 1);
    int32_t result = 0;
    for (int i = 0; i < kWarmCalls; ++i) {
      proxy->sendCommand(1, 2, 3, &result);
      raw.roundTrip(0);
    }
    const ServerFigures alone = settledFigures(server.pid(), 0);

    int reports[2];
    if (::pipe2(reports, O_CLOEXEC) != 0) {
      state.SkipWithError("pipe2 failed");
      break;
    }
    std::vector<std::unique_ptr<Child>> holders = startPeers(peers, count, instance, reports[1]);
    ::close(reports[1]);
    const int connected = awaitPeers(reports[0], count);
    ::close(reports[0]);
    const ServerFigures held = settledFigures(server.pid(), alone.descriptors + connected);

    std::vector<uint64_t> samples;
    std::vector<uint64_t> limitSamples;
    samples.reserve(kTimedCalls);
    limitSamples.reserve(kTimedCalls);
    int failed = 0;
    for (int i = 0; i < kTimedCalls; ++i) {
      const uint64_t start = nowNs();
      failed += !raw.roundTrip(0);
      const uint64_t middle = nowNs();
      failed += !proxy->sendCommand(1, 2, 3, &result).isOk();
      samples.push_back(nowNs() - middle);
      limitSamples.push_back(middle - start);
    }

    proxy.reset();
    binder = ndk::SpAIBinder();
    server.stop();
    holders.clear();
    if (failed > 0) {
      state.SkipWithError("a call or a raw round trip failed");
      break;
    }
    setPercentileCounters(state, &samples);
    setLimitLatencyCounters(state, &limitSamples);
    const std::string limit = kLimitPrefix;
    state.counters[limit + kRequestBytes] = static_cast<double>(size.request());
    state.counters[limit + kReplyBytes] = static_cast<double>(size.reply());
    state.counters[kConnected] = connected;
    state.counters[kPoolThreads] = kServerPoolThreads;
    state.counters[kServerThreads] = held.threads;
    state.counters[kServerFds] = held.descriptors;
    state.counters[kServerRssKiB] = static_cast<double>(held.residentKiB);
    state.SetIterationTime(0);  // the row's figures are its counters, not its duration
  }
}

}  // namespace

int runIdleClients(int count, const char* instance) {
  // A fork copies only the calling thread, and with it any lock another thread holds at
  // that moment; this process must have no other.
  if (threadsOf(::getpid()) != 1) {
    std::fprintf(stderr, "cfgsvr_bench: the idle clients' parent has threads\n");
    for (int i = 0; i < count; ++i) report(false);
    return 1;
  }
  const pid_t spawner = ::getpid();
  std::vector<pid_t> clients;
  for (int i = 0; i < count; ++i) {
    const pid_t pid = ::fork();
    if (pid == 0) runForkedIdleClient(spawner, instance);
    if (pid < 0) {
      std::perror("cfgsvr_bench: fork");
      for (int j = i; j < count; ++j) report(false);
      break;
    }
    clients.push_back(pid);
  }
  waitForStdinToClose();
  for (const pid_t pid : clients) ::kill(pid, SIGKILL);
  for (const pid_t pid : clients) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  return 0;
}

int runSilentConnections(int count, const char* socketPath) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const size_t length = std::strlen(socketPath);
  if (length >= sizeof address.sun_path) {
    for (int i = 0; i < count; ++i) report(false);
    return 1;
  }
  std::memcpy(address.sun_path, socketPath, length + 1);
  std::vector<int> connections;
  for (int i = 0; i < count; ++i) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const timeval bound{kConnectWaitS, 0};
    const bool ok = fd >= 0 &&
                    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound) == 0 &&
                    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
      connections.push_back(fd);
    } else if (fd >= 0) {
      ::close(fd);
    }
    report(ok);
  }
  waitForStdinToClose();
  for (const int fd : connections) ::close(fd);
  return 0;
}

void registerCapacityRows(const WireSize& sendCommand) {
  for (int clients : {1, 10, 100, 1000}) {
    benchmark::RegisterBenchmark(("capacity/idleClients:" + std::to_string(clients)).c_str(),
                                 Capacity, sendCommand, Peers::kIdleClients, clients)
        ->Iterations(1)
        ->UseManualTime();
  }
  benchmark::RegisterBenchmark("capacity/silentConnections:1000", Capacity, sendCommand,
                               Peers::kSilentConnections, 1000)
      ->Iterations(1)
      ->UseManualTime();
}

}  // namespace cfgsvr_bench
