// The other process of the cross-process tests.
//   transport_peer serve NAME      publish a server under NAME and serve until killed
//   transport_peer hang NAME       register a listener, then make a call that lasts 3 s
//   transport_peer relay NAME      publish a relay (class "test.Relay") under NAME
//
// The server reports every call it receives to the registered listeners, during the call
// (onVxPostCamData(code, what arrived)), so a client sees exactly what crossed. preLaunch
// asks it to call the listeners back: 1 during the call, 2 a moment later from a thread
// of its own. A few results tell the state of the server process.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "Describe.h"
#include "PeerSamples.h"
#include "QuietListener.h"

namespace {

using namespace cfgsvr_transport_test;
using ndk::ScopedAStatus;
using cfgsvr::IRegistryBannerListener;
using cfgsvr::IVxCamCfgSvrListener;

// Counts the entries of /proc/self/fd. With only 0, 1 and 2 open, the listing has six entries:
// those three, the two dot entries and the descriptor of the listing, so the result is 3. If the
// directory cannot be opened, the result is -3.
int openDescriptors() {
  int count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir) != nullptr) ++count;
    closedir(dir);
  }
  return count - 3;  // ".", ".." and the listing's own
}

// Calls can arrive on several pool threads at once. The methods touch the listener state under
// mutex_, release it, and only then call listeners, which may call straight back into the server.
class TestServer : public cfgsvr::BnVxCamCfgSvr {
 public:
  TestServer() : deaths_(AIBinder_DeathRecipient_new(&TestServer::onListenerDied)) {}
  ~TestServer() override { AIBinder_DeathRecipient_delete(deaths_); }

  ScopedAStatus ProcessFDRequest(const cfgsvr::VxFDRequest& request, int32_t* result) override {
    // The first argument of report() identifies the method to the client. The fixed results of the
    // request methods are 100 plus that code: 101 here, 110 and 112 further down.
    report(1, describeCall("ProcessFDRequest", request));
    *result = 101;
    return ScopedAStatus::ok();
  }
  // Writes its arguments, one a line, and the number of listeners.
  binder_status_t dump(int fd, const char** args, uint32_t count) override {
    // For the arguments "a" and "b" and one listener the text is "a", "b" and "listeners 1", each
    // on its own line. Only the count needs the lock; the write happens after it is released, so a
    // slow reader at fd holds up no other call.
    std::string text;
    for (uint32_t i = 0; i < count; ++i) text += std::string(args[i]) + "\n";
    {
      std::lock_guard<std::mutex> lock(mutex_);
      text += "listeners " + std::to_string(listeners_.size()) + "\n";
    }
    // A write that takes only part of the text counts as a failure; there is no retry.
    return ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())
               ? STATUS_OK
               : STATUS_UNKNOWN_ERROR;
  }
  // The number of descriptors the server process holds.
  ScopedAStatus checkIdentifyCode(int32_t* result) override {
    *result = openDescriptors();
    return ScopedAStatus::ok();
  }
  ScopedAStatus preLaunch(int32_t value) override {
    // 7 asks who is calling. The ids belong to the transaction that the current thread is
    // handling, so they are read here and not on a thread of the server's own.
    if (value == 7) {
      report(3, "caller pid=" + std::to_string(AIBinder_getCallingPid()) +
                    " uid=" + std::to_string(AIBinder_getCallingUid()));
      return ScopedAStatus::ok();
    }
    // Reported before any calling back, so a listener sees this text ahead of the callbacks that
    // value 1 causes. Values other than 1, 2 and 7 do nothing more.
    report(3, describeCall("preLaunch", value));
    // Runs inside the client's own call, so the client gets calls while it is still waiting for
    // its answer.
    if (value == 1) callBack();
    if (value == 2) {
      // The 50 ms give preLaunch time to return, so the callbacks come outside any call. The
      // detached thread holds only a bare this, which relies on serve() keeping the server alive
      // until the process ends.
      std::thread([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        callBack();
      }).detach();
    }
    return ScopedAStatus::ok();
  }
  ScopedAStatus registerListener(const std::shared_ptr<IVxCamCfgSvrListener>& listener,
                                 int32_t value) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Nulls are never stored, so the loops over the listeners need no check. Duplicates are
      // kept: a listener registered twice gets each report twice and has to be unregistered twice.
      if (listener != nullptr) listeners_.push_back(listener);
    }
    // A listener of a client that dies goes with it.
    if (listener != nullptr && listener->isRemote()) {
      // Only for remote listeners, since a local one shares the server's process. The cookie is
      // the server, because the recipient's callback is a static function.
      AIBinder_linkToDeath(listener->asBinder().get(), deaths_, this);
    }
    // Sent after the listener was added, so a new listener receives the report of its own
    // registration. For a null one, the listeners already there are told.
    report(4, describeCall("registerListener", value) + (listener ? " listener" : " null"));
    return ScopedAStatus::ok();
  }
  ScopedAStatus sendBlockParam(int32_t value1, int32_t value2, const std::vector<int32_t>& values,
                               int32_t* result) override {
    // The result is the number of values, not their sum: {4, 5, 6} gives 3.
    report(5, describeCall("sendBlockParam", value1, value2, values));
    *result = static_cast<int32_t>(values.size());
    return ScopedAStatus::ok();
  }
  // value1 -1: sleep value2 milliseconds first, for calls in flight.
  ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                            int32_t* result) override {
    // Sleeps without holding mutex_, so it occupies one pool thread while other calls go on. The
    // report comes after the sleep, and -1 still counts in the sum: (-1, 3000, 0) answers 2999.
    if (value1 == -1) std::this_thread::sleep_for(std::chrono::milliseconds(value2));
    report(6, describeCall("sendCommand", value1, value2, value3));
    *result = value1 + value2 + value3;
    return ScopedAStatus::ok();
  }
  ScopedAStatus sendStringCommand(const std::string& text1, const std::string& text2,
                                  const std::string& text3, int32_t* result) override {
    // The result adds up the sizes in bytes, not characters: "a", "bc" and "" give 3, and a letter
    // that takes two bytes in UTF-8 counts as 2.
    report(7, describeCall("sendStringCommand", text1, text2, text3));
    *result = static_cast<int32_t>(text1.size() + text2.size() + text3.size());
    return ScopedAStatus::ok();
  }
  ScopedAStatus unregisterListener(const std::shared_ptr<IVxCamCfgSvrListener>& listener) override {
    bool found = false;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        // Two proxies of one client listener share its binder.
        if (listener != nullptr && (*it)->asBinder().get() == listener->asBinder().get()) {
          // Erasing invalidates the iterator, so the loop has to stop here. It also means that one
          // call removes one registration, even if the listener was added twice.
          listeners_.erase(it);
          found = true;
          break;
        }
      }
    }
    if (listener != nullptr) {
      // Told directly and not through report(), because the listener may no longer be in the list.
      // The call itself succeeds either way; only this text tells the two outcomes apart.
      listener->onVxPostCamData(8, found ? "unregistered" : "unknown listener");
    }
    return ScopedAStatus::ok();
  }
  // The number of binder objects alive in the server process.
  ScopedAStatus initLivePhotoParameter(int32_t* result) override {
    *result = static_cast<int32_t>(ABinderHost_liveBinderCount());
    return ScopedAStatus::ok();
  }
  ScopedAStatus ProcessLivePhotoRequest(const cfgsvr::VxLivePhotoRequest& request,
                                        int32_t* result) override {
    report(10, describeCall("ProcessLivePhotoRequest", request));
    *result = 110;
    return ScopedAStatus::ok();
  }
  // Listeners held, and banner listeners in the thousands.
  ScopedAStatus FlushLivePhotoSession(int32_t* result) override {
    // One lock covers both fields, so the number describes a single moment: two listeners and a
    // banner listener give 1002.
    std::lock_guard<std::mutex> lock(mutex_);
    *result = static_cast<int32_t>(listeners_.size() + 1000 * (banner_ != nullptr ? 1 : 0));
    return ScopedAStatus::ok();
  }
  ScopedAStatus ProcessLivePhotoGetTag(const cfgsvr::VxLivePhotoGetTag& request,
                                       int32_t* result) override {
    report(12, describeCall("ProcessLivePhotoGetTag", request));
    *result = 112;
    return ScopedAStatus::ok();
  }
  ScopedAStatus sendFileDescriptor(const std::string& text1,
                                   const std::vector<cfgsvr::WaterMarkFileDescriptor>& waterMarks,
                                   const std::string& text2, const NativeHandle& handle,
                                   int32_t* result) override {
    report(13, describeCall("sendFileDescriptor", text1, waterMarks, text2, handle));
    *result = static_cast<int32_t>(waterMarks.size());
    return ScopedAStatus::ok();
  }
  ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<IRegistryBannerListener>& listener) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // There is a single slot: a new banner listener replaces the previous one, and null empties
      // it.
      banner_ = listener;
    }
    // The report goes to the camera listeners, not to the banner listener. It has to wait until
    // the lock is released, because report() takes mutex_ itself and a std::mutex cannot be locked
    // twice by one thread.
    report(14, listener ? "RegisterBannerListener listener" : "RegisterBannerListener null");
    return ScopedAStatus::ok();
  }
  ScopedAStatus UnRegisterBannerListener() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      banner_ = nullptr;
    }
    report(15, "UnRegisterBannerListener");
    return ScopedAStatus::ok();
  }

 private:
  // Returns a copy, so callers can loop and call without the lock while others register or
  // unregister. The shared pointers in it keep a listener usable even if it is removed meanwhile;
  // such a listener may still get the calls of that round.
  std::vector<std::shared_ptr<IVxCamCfgSvrListener>> listenersNow() {
    std::lock_guard<std::mutex> lock(mutex_);
    return listeners_;
  }

  // The status of each call is dropped, so a listener that fails or has died does not keep the
  // others from being told.
  void report(int32_t code, const std::string& text) {
    for (const auto& listener : listenersNow()) listener->onVxPostCamData(code, text);
  }

  // Every callback once, each followed by what was sent (onVxWaterMarkAddResult), so
  // the client can compare.
  void callBack() {
    std::shared_ptr<IRegistryBannerListener> banner;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      banner = banner_;
    }
    for (const auto& l : listenersNow()) {
      // The negative code marks a description: after onVxPostProcStatus(5) the client gets its
      // text with -5. The codes follow the order of the callbacks in QuietListener; 6 and 11 are
      // left out because those two, onVxPostCamData and onVxWaterMarkAddResult, carry the reports
      // themselves.
      auto sent = [&](int32_t code, const std::string& what) {
        l->onVxWaterMarkAddResult(what, -code);
      };
      auto streams = sampleStreams();
      l->onVxImageStreamCompleted(streams);
      sent(1, describeCall("onVxImageStreamCompleted", streams));
      auto results = samplePostProcResults();
      l->onVxMMPostProcCompleted(results);
      sent(2, describeCall("onVxMMPostProcCompleted", results));
      l->onVxPostQlumeReportData(3, "qlume");
      sent(3, describeCall("onVxPostQlumeReportData", 3, std::string("qlume")));
      l->onVxPostProcCompleted(results[0]);
      sent(4, describeCall("onVxPostProcCompleted", results[0]));
      l->onVxPostProcStatus(5);
      sent(5, describeCall("onVxPostProcStatus", 5));
      auto live = sampleLivePhotoResult();
      l->onVxLivePhotoCompleted(live);
      sent(7, describeCall("onVxLivePhotoCompleted", live));
      auto info = sampleBufferInfo();
      l->onVxLivePhotoInit(info);
      sent(8, describeCall("onVxLivePhotoInit", info));
      auto tag = sampleTagResult();
      l->onVxLivePhotoAlgoTagResult(tag);
      sent(9, describeCall("onVxLivePhotoAlgoTagResult", tag));
      l->onVxLivePhotoFlush(10);
      sent(10, describeCall("onVxLivePhotoFlush", 10));
      int32_t result = 0;
      l->onRegisterSystemStatusCb(&result);
      // For callbacks that give something back, the description is made after the call and
      // includes the answer, so the client can check that its own answer reached the server.
      sent(12, describeCall("onRegisterSystemStatusCb", result));
      l->onUnRegisterSystemStatusCb(&result);
      sent(13, describeCall("onUnRegisterSystemStatusCb", result));
      std::vector<cfgsvr::StringKeyValue> status(2);
      l->onGetSystemStatusCb(&status);
      sent(14, describeCall("onGetSystemStatusCb", status));
      auto keyValues = sampleKeyValues();
      l->onRegisterSpoolingCaptureTaskCb(keyValues, &result);
      sent(15, describeCall("onRegisterSpoolingCaptureTaskCb", keyValues, result));
      l->onUnRegisterSpoolingCaptureTaskCb(&result);
      sent(16, describeCall("onUnRegisterSpoolingCaptureTaskCb", result));
      l->onStartSpoolingCaptureTaskCb(keyValues, &result);
      sent(17, describeCall("onStartSpoolingCaptureTaskCb", keyValues, result));
      l->onUpdateSpoolingCaptureRunningStatusCb(18);
      sent(18, describeCall("onUpdateSpoolingCaptureRunningStatusCb", 18));
      // Stands inside the loop, so the banner listener is called once for each camera listener:
      // three listeners mean three notifications. The descriptions still go to the camera listener
      // of this round, with codes from 101 up.
      if (banner != nullptr) {
        banner->NotifyBannerStatus(cfgsvr::BannerStatus::CLICKED);
        sent(101, "NotifyBannerStatus " + cfgsvr::toString(cfgsvr::BannerStatus::CLICKED));
        auto asset = sampleAsset();
        banner->RegisterAsset(asset);
        sent(102, describeCall("RegisterAsset", asset));
      }
      // Code 0 marks the end of the round for this listener, so a client can wait for it instead
      // of counting callbacks.
      sent(0, "done");
    }
  }

  // The runtime passes only the cookie and not which binder died, so this sweeps the whole list
  // and drops every listener whose binder is dead. A listener that was stored twice loses both
  // entries at once.
  static void onListenerDied(void* cookie) {
    auto* self = static_cast<TestServer*>(cookie);
    std::lock_guard<std::mutex> lock(self->mutex_);
    auto& l = self->listeners_;
    l.erase(std::remove_if(l.begin(), l.end(),
                           [](const auto& p) { return !AIBinder_isAlive(p->asBinder().get()); }),
            l.end());
  }

  // One recipient serves all listeners; the server creates and deletes it.
  AIBinder_DeathRecipient* const deaths_;
  // Not held during any callback to a listener: a listener that called back into the server would
  // otherwise wait for it forever.
  std::mutex mutex_;
  std::vector<std::shared_ptr<IVxCamCfgSvrListener>> listeners_;  // guarded by mutex_
  std::shared_ptr<IRegistryBannerListener> banner_;                // guarded by mutex_
};


// The relay keeps one binder it is given and calls it as a camera server: a binder that
// crossed from a third process through its client.
//   1: stores the binder in the request          2: int32 a, b, c -> sendCommand on it
//   3: counts one (sent one-way)                 4: int32 n -> the count, once it is n or
//                                                   more (10 s at most)
// A two-way call does not wait for the one-way calls sent before it (they run on the pool
// in their own order), so 4 waits for them itself.
struct Relay {
  std::mutex mutex;
  std::condition_variable counted;
  ndk::SpAIBinder stored;  // guarded by mutex
  int32_t count = 0;       // guarded by mutex
};

binder_status_t relayTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                              AParcel* out) {
  auto* relay = static_cast<Relay*>(AIBinder_getUserData(binder));
  switch (code) {
    case 1: {
      AIBinder* b = nullptr;
      if (binder_status_t s = AParcel_readStrongBinder(in, &b); s != STATUS_OK) return s;
      std::lock_guard<std::mutex> lock(relay->mutex);
      relay->stored = ndk::SpAIBinder(b);
      return STATUS_OK;
    }
    case 2: {
      int32_t a = 0, b = 0, c = 0;
      AParcel_readInt32(in, &a);
      AParcel_readInt32(in, &b);
      AParcel_readInt32(in, &c);
      std::shared_ptr<cfgsvr::IVxCamCfgSvr> server;
      {
        std::lock_guard<std::mutex> lock(relay->mutex);
        server = cfgsvr::IVxCamCfgSvr::fromBinder(relay->stored);
      }
      if (server == nullptr) return STATUS_BAD_VALUE;
      int32_t result = 0;
      const binder_status_t s = server->sendCommand(a, b, c, &result).getStatus();
      AParcel_writeInt32(out, s);
      return AParcel_writeInt32(out, result);
    }
    case 3: {
      std::lock_guard<std::mutex> lock(relay->mutex);
      ++relay->count;
      relay->counted.notify_all();
      return STATUS_OK;
    }
    case 4: {
      int32_t n = 0;
      if (binder_status_t s = AParcel_readInt32(in, &n); s != STATUS_OK) return s;
      std::unique_lock<std::mutex> lock(relay->mutex);
      relay->counted.wait_for(lock, std::chrono::seconds(10), [&] { return relay->count >= n; });
      return AParcel_writeInt32(out, relay->count);
    }
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

int relay(const char* name) {
  const AIBinder_Class* clazz = AIBinder_Class_define(
      "test.Relay", [](void* args) { return args; }, [](void*) {}, relayTransact);
  // Static, because the binder points to it for as long as the process serves, and the class's
  // destroy function frees nothing.
  static Relay state;
  AIBinder* binder = AIBinder_new(clazz, &state);
  if (AServiceManager_addService(binder, name) != EX_NONE) return 2;
  ABinderProcess_joinThreadPool();
  return 0;
}

int serve(const char* name) {
  // Set before the thread joins the pool. Several threads are needed, because one may be asleep in
  // sendCommand or busy calling listeners while other calls arrive.
  ABinderProcess_setThreadPoolMaxThreadCount(8);
  auto server = ndk::SharedRefBase::make<TestServer>();
  if (AServiceManager_addService(server->asBinder().get(), name) != EX_NONE) {
    fprintf(stderr, "transport_peer: cannot publish %s\n", name);
    return 2;
  }
  ABinderProcess_joinThreadPool();
  return 0;
}

int hang(const char* name) {
  ndk::SpAIBinder binder(ABinderHost_waitForService(name, 10000));
  auto server = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
  if (server == nullptr) return 2;
  auto listener = ndk::SharedRefBase::make<QuietListener>();
  // Gives the server a remote listener before the long call, so a client that is killed meanwhile
  // leaves behind both a call in flight and a registration to clean up.
  server->registerListener(listener, 0);
  int32_t result = 0;
  // -1 makes the server sleep for 3000 ms before answering. The outcome is ignored: the exit code
  // is 0 even if the call fails.
  server->sendCommand(-1, 3000, 0, &result);
  return 0;
}

}  // namespace

// Exit code 2 stands for wrong usage, a name that could not be published, or, with hang, a server
// not found within 10 s. Each mode takes exactly one name; extra arguments lead to the usage text.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "serve") == 0) return serve(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "hang") == 0) return hang(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "relay") == 0) return relay(argv[2]);
  fprintf(stderr, "usage: transport_peer serve|hang|relay NAME\n");
  return 2;
}
