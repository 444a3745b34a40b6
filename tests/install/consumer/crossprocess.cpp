// A server and a client built against the installed package alone, in two processes that
// find each other through a private service directory: calls with results, a descriptor,
// and a listener called back during the call that registers it and again later.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "Quiet.h"
#include "Samples.h"

namespace {

using namespace consumer;

constexpr const char* kInstance = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr/default";

int failures = 0;
void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "crossprocess: %s\n", what);
    ++failures;
  }
}

// Answers sendCommand with the sum, reports each registration to the listener during the
// call, calls it later from a thread of its own, and gives a descriptor's inode back.
class Server : public QuietServer {
 public:
  // 1: call the listener back from a thread of the server, outside any call.
  ScopedAStatus preLaunch(int32_t value) override {
    if (value == 1) {
      std::thread([this] {
        std::lock_guard<std::mutex> lock(mutex_);
        if (listener_ != nullptr) listener_->onVxPostProcStatus(77);
      }).detach();
    }
    return ok();
  }
  ScopedAStatus registerListener(const std::shared_ptr<cfg::IVxCamCfgSvrListener>& listener,
                                 int32_t value) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      listener_ = listener;
    }
    if (listener != nullptr) listener->onVxPostCamData(value, "registered");
    return ok();
  }
  ScopedAStatus sendCommand(int32_t a, int32_t b, int32_t c, int32_t* result) override {
    *result = a + b + c;
    return ok();
  }
  // The inode of the handle's first descriptor, as the result.
  ScopedAStatus sendFileDescriptor(const std::string&,
                                   const std::vector<cfg::WaterMarkFileDescriptor>&,
                                   const std::string&, const NativeHandle& handle,
                                   int32_t* result) override {
    struct stat st {};
    if (!handle.fds.empty() && ::fstat(handle.fds[0].get(), &st) == 0) {
      *result = static_cast<int32_t>(st.st_ino);
    }
    return ok();
  }

 private:
  std::mutex mutex_;
  std::shared_ptr<cfg::IVxCamCfgSvrListener> listener_;
};

class Listener : public QuietListener {
 public:
  ScopedAStatus onVxPostProcStatus(int32_t status) override {
    later = status;
    return ok();
  }
  ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) override {
    during = text + " " + std::to_string(value);
    duringThread = std::this_thread::get_id();
    return ok();
  }

  std::string during;
  std::thread::id duringThread;
  std::atomic<int32_t> later{0};
};

void removeDirectory(const std::string& dir) {
  if (DIR* d = ::opendir(dir.c_str())) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] != '.') ::unlink((dir + "/" + e->d_name).c_str());
    }
    ::closedir(d);
  }
  ::rmdir(dir.c_str());
}

}  // namespace

int main() {
  char dir[] = "/tmp/cfgsvr-consumer-XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  ::setenv("BINDER_SERVICE_DIR", dir, 1);
  const pid_t server = ::fork();
  if (server == 0) {
    auto implementation = ndk::SharedRefBase::make<Server>();
    if (AServiceManager_addService(implementation->asBinder().get(), kInstance) != EX_NONE) {
      ::_exit(3);
    }
    ABinderProcess_joinThreadPool();
    ::_exit(0);
  }
  ABinderProcess_startThreadPool();
  {
    ndk::SpAIBinder binder(AServiceManager_waitForService(kInstance));
    auto proxy = cfg::IVxCamCfgSvr::fromBinder(binder);
    check(proxy != nullptr && proxy->isRemote(), "no remote server found");
    if (proxy != nullptr) {
      int32_t result = 0;
      check(proxy->sendCommand(1, 2, 3, &result).isOk() && result == 6, "sendCommand");
      auto listener = ndk::SharedRefBase::make<Listener>();
      check(proxy->registerListener(listener, 5).isOk(), "registerListener");
      check(listener->during == "registered 5", "no callback during registerListener");
      check(listener->duringThread == std::this_thread::get_id(), "callback on another thread");
      check(proxy->preLaunch(1).isOk(), "preLaunch");
      for (int i = 0; i < 1000 && listener->later.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      check(listener->later.load() == 77, "no callback after the call");
      NativeHandle handle;
      handle.fds.push_back(memoryFile());
      struct stat st {};
      ::fstat(handle.fds[0].get(), &st);
      check(proxy->sendFileDescriptor("", {}, "", handle, &result).isOk() &&
                result == static_cast<int32_t>(st.st_ino),
            "sendFileDescriptor: another file arrived");
    }
  }
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  removeDirectory(dir);
  return failures == 0 ? 0 : 1;
}
