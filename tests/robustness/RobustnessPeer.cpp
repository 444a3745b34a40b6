// The client processes of the robustness tests. All but load run against the transport
// peer's server (tests/transport/TransportPeer.cpp), which reports every call to every
// registered listener during the call; load runs against the example server
// (examples/server), which calls every listener back from every request. Every run is
// bounded by an alarm.
//   robustness_peer calls NAME COUNT KILL_AT  COUNT mixed calls, with descriptors and
//                                             callbacks; from call KILL_AT on, a thread
//                                             SIGKILLs the process wherever it is
//   robustness_peer hold NAME COUNT           registers COUNT listeners, which take their
//                                             callbacks, says "held" on stdout and never
//                                             lets go
//   robustness_peer waitdeath NAME THREADS    THREADS calls that outlast the server; exits
//                                             0 when each ended with STATUS_DEAD_OBJECT and
//                                             the death recipient was told once
//   robustness_peer load NAME ID THREADS CALLS  THREADS threads of CALLS calls each to
//                                             the example server, every result and every
//                                             callback of the caller's own calls checked.
//                                             Says "registered", waits for a line on stdin,
//                                             calls, says "finished", waits for a line,
//                                             unregisters, prints "calls N callbacks M
//                                             streams S wrong W" and exits 0 when all were
//                                             right
//   robustness_peer connect PATH              connects to the socket at PATH; exits 0 when
//                                             refused for want of permission, 1 when it
//                                             connected, 2 otherwise
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "Describe.h"
#include "QuietListener.h"

namespace {

using namespace cfgsvr_transport_test;
using ndk::ScopedAStatus;

// Counts the callbacks; remembers the example server's running-status callbacks of this
// process's own calls (their sums carry its id in the millions) until the call that
// caused them has checked them.
class CountingListener : public QuietListener {
 public:
  explicit CountingListener(int32_t id = -1) : id_(id) {}

  ScopedAStatus onVxPostCamData(int32_t, const std::string&) override { return counted(); }
  ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t sum) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++callbacks_;
    if (id_ >= 0 && sum / 1000000 == id_) own_.insert(sum);
    arrived_.notify_all();
    return ScopedAStatus::ok();
  }
  ScopedAStatus onVxImageStreamCompleted(const std::vector<cfgsvr::ImageStream>&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    ++streams_;  // their descriptors close with them
    return ScopedAStatus::ok();
  }
  // The last callback the server makes to a listener that unregisters: everything queued
  // for it before has arrived once this has.
  ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override {
    std::lock_guard<std::mutex> lock(mutex_);
    *result = 0;
    farewell_ = true;
    arrived_.notify_all();
    return ScopedAStatus::ok();
  }
  bool awaitFarewell() {
    std::unique_lock<std::mutex> lock(mutex_);
    return arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return farewell_; });
  }
  // Whether the callback of this sum arrived, forgetting it. The server calls back after
  // it has answered, so this waits for it, up to a bound.
  bool took(int32_t sum) {
    std::unique_lock<std::mutex> lock(mutex_);
    arrived_.wait_for(lock, std::chrono::seconds(30), [&] { return own_.count(sum) == 1; });
    return own_.erase(sum) == 1;
  }
  // Running-status callbacks (and reports) received, and image stream callbacks.
  uint64_t callbacks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return callbacks_;
  }
  uint64_t streams() {
    std::lock_guard<std::mutex> lock(mutex_);
    return streams_;
  }

 private:
  ScopedAStatus counted() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++callbacks_;
    return ScopedAStatus::ok();
  }

  const int32_t id_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::unordered_set<int32_t> own_;  // guarded by mutex_
  bool farewell_ = false;            // guarded by mutex_
  uint64_t callbacks_ = 0;           // guarded by mutex_
  uint64_t streams_ = 0;             // guarded by mutex_
};

std::shared_ptr<cfgsvr::IVxCamCfgSvr> server(const char* name) {
  ndk::SpAIBinder binder(ABinderHost_waitForService(name, 10000));
  return cfgsvr::IVxCamCfgSvr::fromBinder(binder);
}

NativeHandle memoryHandle(int fds) {
  NativeHandle h;
  for (int i = 0; i < fds; ++i) h.fds.emplace_back(::memfd_create("robustness", MFD_CLOEXEC));
  h.ints = {fds};
  return h;
}

int calls(const char* name, int count, int killAt) {
  auto s = server(name);
  if (s == nullptr) return 2;
  auto listener = ndk::SharedRefBase::make<CountingListener>();
  if (!s->registerListener(listener, 1).isOk()) return 3;
  int wrong = 0;
  for (int i = 0; i < count; ++i) {
    // From here on the process may die at any point of any call: sending, waiting,
    // running a callback, or between calls.
    if (i == killAt) std::thread([] { ::kill(::getpid(), SIGKILL); }).detach();
    int32_t result = 0;
    switch (i % 3) {
      case 0:
        if (!s->sendCommand(i, 1, 2, &result).isOk() || result != i + 3) ++wrong;
        break;
      case 1: {
        cfgsvr::VxFDRequest request;
        request.value1 = i;
        request.handle = memoryHandle(2);
        if (!s->ProcessFDRequest(request, &result).isOk() || result != 101) ++wrong;
        break;
      }
      default:
        if (!s->sendBlockParam(i, 2, {1, 2, 3}, &result).isOk() || result != 3) ++wrong;
        break;
    }
  }
  return wrong == 0 ? 0 : 1;
}

int hold(const char* name, int count) {
  ABinderProcess_startThreadPool();  // a listener that is called back answers
  auto s = server(name);
  if (s == nullptr) return 2;
  std::vector<std::shared_ptr<CountingListener>> held;
  for (int i = 0; i < count; ++i) {
    held.push_back(ndk::SharedRefBase::make<CountingListener>());
    if (!s->registerListener(held.back(), i).isOk()) return 3;
  }
  std::printf("held\n");
  std::fflush(stdout);
  while (true) ::pause();
}

int waitDeath(const char* name, int threads) {
  ndk::SpAIBinder binder(ABinderHost_waitForService(name, 10000));
  auto s = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
  if (s == nullptr) return 2;
  static std::atomic<int> died{0};
  static std::atomic<int> unlinked{0};
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) { ++died; });
  AIBinder_DeathRecipient_setOnUnlinked(recipient, [](void*) { ++unlinked; });
  if (AIBinder_linkToDeath(binder.get(), recipient, nullptr) != STATUS_OK) return 3;
  std::atomic<int> dead{0};
  std::atomic<int> started{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < threads; ++t) {
    callers.emplace_back([&] {
      int32_t result = 0;
      ++started;
      if (s->sendCommand(-1, 60000, 0, &result).getStatus() == STATUS_DEAD_OBJECT) ++dead;
    });
  }
  while (started.load() < threads) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::printf("calling\n");
  std::fflush(stdout);
  for (auto& c : callers) c.join();
  for (int i = 0; i < 1000 && unlinked.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a second notice would come now
  std::printf("dead %d of %d, died %d, unlinked %d\n", dead.load(), threads, died.load(),
              unlinked.load());
  AIBinder_DeathRecipient_delete(recipient);
  return dead.load() == threads && died.load() == 1 && unlinked.load() == 1 ? 0 : 1;
}

int load(const char* name, int id, int threads, int count) {
  ABinderProcess_startThreadPool();  // the callbacks of other clients' calls come any time
  auto s = server(name);
  if (s == nullptr) return 2;
  auto listener = ndk::SharedRefBase::make<CountingListener>(id);
  if (!s->registerListener(listener, id).isOk()) return 3;
  // Every client registers before any calls, and unregisters after all have called.
  auto step = [](const char* said) {
    std::printf("%s\n", said);
    std::fflush(stdout);
    char line[16];
    return std::fgets(line, sizeof(line), stdin) != nullptr;
  };
  if (!step("registered")) return 4;
  std::atomic<int> wrong{0};
  std::atomic<int> done{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < count; ++i) {
        int32_t result = 0;
        bool ok;
        if (i % 10 == 9) {
          // Every listener gets streams with descriptors of the server's.
          ok = s->sendBlockParam(id, t, {i, 1}, &result).isOk() && result == id + t + i + 1;
        } else {
          // Every listener gets the sum; the caller's during the call, on this thread.
          const int32_t sum = id * 1000000 + t * 100000 + i;
          ok = s->sendCommand(id * 1000000, t * 100000, i, &result).isOk() && result == sum &&
               listener->took(sum);
        }
        if (ok) {
          ++done;
        } else {
          ++wrong;
        }
      }
    });
  }
  for (auto& w : workers) w.join();
  if (!step("finished")) return 4;
  if (!s->unregisterListener(listener).isOk() || !listener->awaitFarewell()) ++wrong;
  std::printf("calls %d callbacks %llu streams %llu wrong %d\n", done.load(),
              static_cast<unsigned long long>(listener->callbacks()),
              static_cast<unsigned long long>(listener->streams()), wrong.load());
  std::fflush(stdout);
  return wrong.load() == 0 ? 0 : 1;
}

int connectTo(const char* path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (std::strlen(path) >= sizeof(address.sun_path)) return 2;
  std::strcpy(address.sun_path, path);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int r = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
  const int error = errno;
  ::close(fd);
  if (r == 0) return 1;
  return error == EACCES ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv) {
  ::alarm(600);  // no run outlives its test
  const std::string role = argc > 1 ? argv[1] : "";
  if (role == "calls" && argc == 5) return calls(argv[2], atoi(argv[3]), atoi(argv[4]));
  if (role == "connect" && argc == 3) return connectTo(argv[2]);
  if (role == "hold" && argc == 4) return hold(argv[2], atoi(argv[3]));
  if (role == "waitdeath" && argc == 4) return waitDeath(argv[2], atoi(argv[3]));
  if (role == "load" && argc == 6) {
    return load(argv[2], atoi(argv[3]), atoi(argv[4]), atoi(argv[5]));
  }
  std::fprintf(stderr, "usage: robustness_peer calls|hold|waitdeath|load|connect ...\n");
  return 2;
}
