// The interface library across two real processes: every method of the server from this
// process into a server process, the listeners called back during a call and later,
// descriptors on both sides, and peers that die.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Describe.h"
#include "PeerProcess.h"
#include "PeerSamples.h"
#include "ServiceDirectory.h"

namespace cfgsvr_transport_test {
namespace {

using ndk::ScopedAStatus;

// The count also takes in "." and ".." and the descriptor that opendir itself holds, so it stands
// three above the true number. That does no harm while two results are only compared with each
// other. A failed opendir gives 0.
size_t openDescriptors() {
  size_t count = 0;
  if (DIR* dir = ::opendir("/proc/self/fd")) {
    while (::readdir(dir) != nullptr) ++count;
    ::closedir(dir);
  }
  return count;
}

// Everything the server told this process, and every callback it made.
class RecordingListener : public cfgsvr::BnVxCamCfgSvrListener {
 public:
  // What the server reported receiving for the given method code, once it arrives.
  std::string reportFor(int32_t code) {
    // The text is copied inside the predicate, which runs with mutex_ held, so no callback can add
    // to reports_ during the search. The oldest report with the code wins. If none comes in time,
    // the test is marked as failed and the answer is empty.
    std::string text;
    waitUntil([&] {
      for (const auto& [c, t] : reports_) {
        if (c == code) {
          text = t;
          return true;
        }
      }
      return false;
    });
    return text;
  }
  // Needed before the same method is called again on one listener, because reportFor would
  // otherwise return the earlier call's text.
  void clearReports() {
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.clear();
  }
  // After the server's "done": pairs of what it sent and what arrived here.
  std::vector<std::pair<std::string, std::string>> callbacks() {
    // done_ never goes back to false, so a listener is good for one round of callbacks. The pairs
    // are copied after the lock is released, which relies on the server sending nothing more once
    // it has said "done".
    waitUntil([&] { return done_; });
    return pairs_;
  }
  // The thread of the latest callback that went through got(). Reports and accounts don't change
  // it, and before the first callback it is the id of no thread.
  std::thread::id callbackThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
  }

  // Like most callbacks below, it turns its arguments into text and leaves it in last_, where the
  // server's next account of what it sent finds it for comparison.
  ScopedAStatus onVxImageStreamCompleted(const std::vector<cfgsvr::ImageStream>& v) override {
    return got(describeCall("onVxImageStreamCompleted", v));
  }
  ScopedAStatus onVxMMPostProcCompleted(const std::vector<cfgsvr::VxPostProcResult>& v) override {
    return got(describeCall("onVxMMPostProcCompleted", v));
  }
  ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) override {
    return got(describeCall("onVxPostQlumeReportData", value, text));
  }
  ScopedAStatus onVxPostProcCompleted(const cfgsvr::VxPostProcResult& r) override {
    return got(describeCall("onVxPostProcCompleted", r));
  }
  ScopedAStatus onVxPostProcStatus(int32_t status) override {
    return got(describeCall("onVxPostProcStatus", status));
  }
  // The server's report of what it received.
  ScopedAStatus onVxPostCamData(int32_t code, const std::string& text) override {
    // This bypasses got() on purpose: a report must not overwrite last_, which may still hold a
    // callback waiting for its account.
    std::lock_guard<std::mutex> lock(mutex_);
    reports_.emplace_back(code, text);
    changed_.notify_all();
    return ScopedAStatus::ok();
  }
  ScopedAStatus onVxLivePhotoCompleted(const cfgsvr::VxLivePhotoResult& r) override {
    return got(describeCall("onVxLivePhotoCompleted", r));
  }
  ScopedAStatus onVxLivePhotoInit(const cfgsvr::ImageBufferInfo& r) override {
    return got(describeCall("onVxLivePhotoInit", r));
  }
  ScopedAStatus onVxLivePhotoAlgoTagResult(const cfgsvr::VxLivePhotoGetTagResult& r) override {
    return got(describeCall("onVxLivePhotoAlgoTagResult", r));
  }
  ScopedAStatus onVxLivePhotoFlush(int32_t value) override {
    return got(describeCall("onVxLivePhotoFlush", value));
  }
  // The server's account of the callback it just made.
  ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t code) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (code == 0) {
      done_ = true;
    } else {
      // The pairing rests on order alone: the account must arrive after the callback it describes
      // and before the next one. A callback that never arrived would leave the previous text in
      // last_, and the pair would then not match.
      pairs_.emplace_back(text, last_);
    }
    changed_.notify_all();
    return ScopedAStatus::ok();
  }
  // The answer is set before the description is made, so the recorded text also covers the value
  // that travels back to the server.
  ScopedAStatus onRegisterSystemStatusCb(int32_t* result) override {
    *result = 12;
    return got(describeCall("onRegisterSystemStatusCb", *result));
  }
  ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) override {
    *result = 13;
    return got(describeCall("onUnRegisterSystemStatusCb", *result));
  }
  ScopedAStatus onGetSystemStatusCb(std::vector<cfgsvr::StringKeyValue>* status) override {
    // Appends instead of replacing, so whatever the vector held on entry stays in both the answer
    // and the description. An empty vector comes out with one element.
    status->resize(status->size() + 1);
    status->back().key = "appended";
    return got(describeCall("onGetSystemStatusCb", *status));
  }
  ScopedAStatus onRegisterSpoolingCaptureTaskCb(const std::vector<cfgsvr::StringKeyValue>& v,
                                                int32_t* result) override {
    *result = 15;
    return got(describeCall("onRegisterSpoolingCaptureTaskCb", v, *result));
  }
  ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override {
    *result = 16;
    return got(describeCall("onUnRegisterSpoolingCaptureTaskCb", *result));
  }
  ScopedAStatus onStartSpoolingCaptureTaskCb(const std::vector<cfgsvr::StringKeyValue>& v,
                                             int32_t* result) override {
    *result = 17;
    return got(describeCall("onStartSpoolingCaptureTaskCb", v, *result));
  }
  ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override {
    return got(describeCall("onUpdateSpoolingCaptureRunningStatusCb", status));
  }

  // The banner listener's callbacks land here too.
  ScopedAStatus got(std::string what) {
    // Nobody is notified here, because the waits look only at reports_ and done_. The text is
    // picked up later by the account that follows it.
    std::lock_guard<std::mutex> lock(mutex_);
    last_ = std::move(what);
    thread_ = std::this_thread::get_id();
    return ScopedAStatus::ok();
  }

 private:
  // The predicate runs under the lock, so it may read the guarded fields but must not call a
  // method that takes mutex_ again.
  void waitUntil(const std::function<bool()>& done) {
    std::unique_lock<std::mutex> lock(mutex_);
    // ASSERT_TRUE leaves only this function. The caller carries on with an empty or partial
    // result, and the test counts as failed.
    ASSERT_TRUE(changed_.wait_for(lock, std::chrono::seconds(10), done)) << "no callback came";
  }

  // Callbacks may land on a pool thread while the test thread reads, so the fields below are
  // shared between threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::pair<int32_t, std::string>> reports_;
  std::vector<std::pair<std::string, std::string>> pairs_;
  std::string last_;
  bool done_ = false;
  std::thread::id thread_;
};

// Sends the banner callbacks into the same listener, so that both kinds share one last_ and can be
// paired with the server's accounts in a single sequence. The shared pointer keeps that listener
// alive for as long as the banner is.
class RecordingBanner : public cfgsvr::BnRegistryBannerListener {
 public:
  explicit RecordingBanner(std::shared_ptr<RecordingListener> sink) : sink_(std::move(sink)) {}
  ScopedAStatus NotifyBannerStatus(cfgsvr::BannerStatus status) override {
    return sink_->got("NotifyBannerStatus " + cfgsvr::toString(status));
  }
  ScopedAStatus RegisterAsset(const cfgsvr::AssetInfo& asset) override {
    return sink_->got(describeCall("RegisterAsset", asset));
  }

 private:
  std::shared_ptr<RecordingListener> sink_;
};

// Gives each test a server process of its own under a fresh name, so listeners, counts and a
// killed server can't carry over into the next test.
class ACrossProcessCall : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = uniqueInstance();
    server_.start({"serve", name_});
    // The new process needs time to start and register its name, so the lookup waits instead of
    // asking once.
    binder_ = ndk::SpAIBinder(ABinderHost_waitForService(name_.c_str(), 10000));
    ASSERT_NE(binder_.get(), nullptr) << "the server never appeared";
    proxy_ = cfgsvr::IVxCamCfgSvr::fromBinder(binder_);
    ASSERT_NE(proxy_, nullptr);
  }
  // This also runs after tests that have killed the server themselves, so kill() is called a
  // second time for those. The references are dropped while an ordinary server is still running.
  void TearDown() override {
    proxy_.reset();
    binder_ = ndk::SpAIBinder();
    server_.kill();
  }

  std::shared_ptr<RecordingListener> registered() {
    // Waiting for the server's report proves that it can call this listener before the test builds
    // on it. The pointer returned is the only one kept on this side, so a caller that drops it
    // leaves the object to the server's reference.
    auto listener = ndk::SharedRefBase::make<RecordingListener>();
    EXPECT_TRUE(proxy_->registerListener(listener, 7).isOk());
    EXPECT_EQ(listener->reportFor(4), "registerListener 7 listener");
    return listener;
  }

  int32_t serverDescriptors() {
    // Starts at -1 so that a failed call can't be taken for a real count.
    int32_t count = -1;
    EXPECT_TRUE(proxy_->checkIdentifyCode(&count).isOk());
    return count;
  }

  std::string name_;
  PeerProcess server_;
  // The bare binder serves hand-written transactions, pings and death links, while proxy_ makes
  // typed calls on the same object.
  ndk::SpAIBinder binder_;
  std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy_;
};

TEST_F(ACrossProcessCall, ReachesAnotherProcessThroughAProxy) {
  EXPECT_TRUE(AIBinder_isRemote(binder_.get()));
  EXPECT_TRUE(AIBinder_isAlive(binder_.get()));
  EXPECT_EQ(AIBinder_ping(binder_.get()), STATUS_OK);
  EXPECT_TRUE(proxy_->isRemote());
  int32_t version = 0;
  EXPECT_TRUE(proxy_->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(version, 3);
  std::string hash;
  EXPECT_TRUE(proxy_->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(hash, cfgsvr::IVxCamCfgSvr::hash);
  EXPECT_TRUE(ABinderHost_isVintfStable(binder_.get()));
  // The runtime's interface query answers with the object's descriptor.
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(binder_.get(), &in), STATUS_OK);
  AParcel* out = nullptr;
  ASSERT_EQ(AIBinder_transact(binder_.get(), 0x7f000003, &in, &out, 0), STATUS_OK);
  std::string descriptor;
  EXPECT_EQ(AParcel_readString(out, &descriptor,
                               [](void* data, int32_t length, char** buffer) {
                                 // The length includes the closing zero and is -1 for a null
                                 // string. For "abc" it is 4: the string is sized to 3 and the
                                 // zero lands on its own terminator. Returning false for a length
                                 // of 0 or less makes the read fail instead of passing as an empty
                                 // descriptor.
                                 auto* text = static_cast<std::string*>(data);
                                 text->resize(length > 0 ? static_cast<size_t>(length) - 1 : 0);
                                 *buffer = text->data();
                                 return length > 0;
                               }),
            STATUS_OK);
  EXPECT_EQ(descriptor, cfgsvr::IVxCamCfgSvr::descriptor);
  AParcel_delete(out);
}

TEST_F(ACrossProcessCall, ReturnsTheStatusOfACallTheServerRefuses) {
  // An unknown code reaches the stub, which refuses it.
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(binder_.get(), &in), STATUS_OK);
  AParcel* out = nullptr;
  EXPECT_EQ(AIBinder_transact(binder_.get(), 99, &in, &out, 0), STATUS_UNKNOWN_TRANSACTION);
  EXPECT_EQ(out, nullptr);
  // A request whose interface token is spoilt never reaches it.
  AParcel* prepared = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(binder_.get(), &prepared), STATUS_OK);
  // Preparing the transaction has already written the interface token, so the position goes back
  // to the start for the next write to hit it.
  AParcel_setDataPosition(prepared, 0);
  AParcel_writeInt32(prepared, 3);  // overwrites the token's length
  // Code 6 is sendCommand, which the stub does serve, so this refusal can only be due to the
  // token. The different status tells it apart from the unknown code above.
  EXPECT_EQ(AIBinder_transact(binder_.get(), 6, &prepared, &out, 0), STATUS_BAD_TYPE);
  // Both left the session as it was.
  int32_t result = 0;
  EXPECT_TRUE(proxy_->sendCommand(1, 2, 3, &result).isOk());
}

// Doesn't use the fixture, because the trace variable has to be in the server's environment from
// its start.
TEST(ATracedServer, WritesOneInLinePerTransactionItServes) {
  char path[] = "/tmp/cfgsvr-trace-XXXXXX";
  const int fd = ::mkstemp(path);
  ASSERT_GE(fd, 0);
  ::close(fd);
  const std::string name = uniqueInstance();
  PeerProcess server;
  server.start({"serve", name}, {std::string("CFGSVR_TRACE=") + path});
  {
    ndk::SpAIBinder binder(ABinderHost_waitForService(name.c_str(), 10000));
    ASSERT_NE(binder.get(), nullptr);
    auto proxy = cfgsvr::IVxCamCfgSvr::fromBinder(binder);
    int32_t result = 0;
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(proxy->sendCommand(i, 0, 0, &result).isOk());
  }
  // The server is stopped before the file is read, so no line can still be added while the lines
  // are counted.
  server.kill();
  std::string trace;
  if (FILE* file = ::fopen(path, "r")) {
    char line[1024];
    while (::fgets(line, sizeof(line), file) != nullptr) {
      // Both marks are needed: the first picks the incoming side of a transaction, the second
      // leaves out whatever else the server was asked, such as its version.
      if (std::strstr(line, " in ") != nullptr && std::strstr(line, "method=sendCommand") != nullptr) {
        trace += "sendCommand\n";
      }
    }
    ::fclose(file);
  }
  ::unlink(path);
  EXPECT_EQ(trace, "sendCommand\nsendCommand\nsendCommand\n");
}

TEST_F(ACrossProcessCall, GivesTheServerTheCallersCredentials) {
  auto listener = registered();
  // The argument chooses what the test server does. 7 makes it report its caller, 1 makes it call
  // back during the call and 2 from a thread of its own, while -9 in the test of all methods is
  // simply echoed.
  ASSERT_TRUE(proxy_->preLaunch(7).isOk());
  EXPECT_EQ(listener->reportFor(3), "caller pid=" + std::to_string(::getpid()) +
                                        " uid=" + std::to_string(::getuid()));
}

TEST_F(ACrossProcessCall, DumpsWithTheCallersDescriptorAndArguments) {
  int fds[2];
  ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
  const char* args[] = {"--all", "two words"};
  EXPECT_EQ(AIBinder_dump(binder_.get(), fds[1], args, 2), STATUS_OK);
  ::close(fds[1]);
  char text[256] = {};
  // The write end is closed by now, so a dump that wrote nothing gives end of file instead of a
  // hang. The dump has returned, so one read collects its short text.
  const ssize_t n = ::read(fds[0], text, sizeof(text) - 1);
  ::close(fds[0]);
  EXPECT_EQ(std::string(text, n > 0 ? static_cast<size_t>(n) : 0),
            "--all\ntwo words\nlisteners 0\n");
}

TEST_F(ACrossProcessCall, FindsTheSameBinderForTheSameObjectEveryTime) {
  ndk::SpAIBinder again(AServiceManager_checkService(name_.c_str()));
  // The pointers themselves must be equal: a second lookup has to yield the existing local object,
  // not another one for the same remote binder.
  EXPECT_EQ(again.get(), binder_.get());
}

TEST_F(ACrossProcessCall, DeliversEveryServerMethodWithItsArguments) {
  auto listener = registered();
  int32_t result = 0;

  auto fdRequest = cfgsvr::VxFDRequest();
  fdRequest.value1 = 5;
  fdRequest.handle = sampleHandle(3, 1);
  fdRequest.text1 = "fd request";
  ASSERT_TRUE(proxy_->ProcessFDRequest(fdRequest, &result).isOk());
  // These Process calls answer 100 plus the code under which they are reported: 101 for code 1,
  // and further down 110 for 10 and 112 for 12.
  EXPECT_EQ(result, 101);
  EXPECT_EQ(listener->reportFor(1), describeCall("ProcessFDRequest", fdRequest));

  ASSERT_TRUE(proxy_->preLaunch(-9).isOk());
  EXPECT_EQ(listener->reportFor(3), describeCall("preLaunch", -9));

  const std::vector<int32_t> values = {1, -2, INT32_MAX, INT32_MIN};
  ASSERT_TRUE(proxy_->sendBlockParam(3, 4, values, &result).isOk());
  EXPECT_EQ(result, 4);
  EXPECT_EQ(listener->reportFor(5), describeCall("sendBlockParam", 3, 4, values));

  ASSERT_TRUE(proxy_->sendCommand(1, 2, 3, &result).isOk());
  EXPECT_EQ(result, 6);
  EXPECT_EQ(listener->reportFor(6), describeCall("sendCommand", 1, 2, 3));

  // The length is given because the constructor would otherwise stop at the embedded zero and keep
  // only "a".
  const std::string zero("a\0b", 3);
  ASSERT_TRUE(proxy_->sendStringCommand("", zero, "caméra", &result).isOk());
  // The answer is the total length in bytes: 0 for the empty text, 3 for the one with the zero,
  // and 7 for "caméra", whose é takes two bytes in UTF-8.
  EXPECT_EQ(result, 3 + 7);
  EXPECT_EQ(listener->reportFor(7), describeCall("sendStringCommand", std::string(), zero,
                                                 std::string("caméra")));

  cfgsvr::VxLivePhotoRequest live;
  live.handle = sampleHandle(2, 3);
  live.value1 = 77;
  ASSERT_TRUE(proxy_->ProcessLivePhotoRequest(live, &result).isOk());
  EXPECT_EQ(result, 110);
  EXPECT_EQ(listener->reportFor(10), describeCall("ProcessLivePhotoRequest", live));

  cfgsvr::VxLivePhotoGetTag tag;
  tag.text1 = "tag";
  // This bit lies above the lower 32, so a value cut to 32 bits would arrive as 0.
  tag.value2 = int64_t{1} << 40;
  tag.value3 = INT64_MAX;
  ASSERT_TRUE(proxy_->ProcessLivePhotoGetTag(tag, &result).isOk());
  EXPECT_EQ(result, 112);
  EXPECT_EQ(listener->reportFor(12), describeCall("ProcessLivePhotoGetTag", tag));

  std::vector<cfgsvr::WaterMarkFileDescriptor> marks(2);
  marks[0].text1 = "first";
  marks[0].handle = sampleHandle(1, 4);
  marks[1].text1 = "second";
  marks[1].handle = sampleHandle(2, 5);
  const NativeHandle handle = sampleHandle(2, 6);
  ASSERT_TRUE(proxy_->sendFileDescriptor("one", marks, "two", handle, &result).isOk());
  EXPECT_EQ(result, 2);
  EXPECT_EQ(listener->reportFor(13), describeCall("sendFileDescriptor", std::string("one"), marks,
                                                  std::string("two"), handle));

  auto banner = ndk::SharedRefBase::make<RecordingBanner>(listener);
  ASSERT_TRUE(proxy_->RegisterBannerListener(banner).isOk());
  EXPECT_EQ(listener->reportFor(14), "RegisterBannerListener listener");
  ASSERT_TRUE(proxy_->FlushLivePhotoSession(&result).isOk());
  // One listener counts as 1 and the banner listener as 1000, so a single number shows both. After
  // both are unregistered it must be 0.
  EXPECT_EQ(result, 1001);
  ASSERT_TRUE(proxy_->UnRegisterBannerListener().isOk());
  EXPECT_EQ(listener->reportFor(15), "UnRegisterBannerListener");

  ASSERT_TRUE(proxy_->unregisterListener(listener).isOk());
  EXPECT_EQ(listener->reportFor(8), "unregistered");
  ASSERT_TRUE(proxy_->FlushLivePhotoSession(&result).isOk());
  EXPECT_EQ(result, 0);
}

// A block of hundreds of kilobytes is written into the ring and read out of it in parts
// while it is being written; the server's report of it (a text as long again) comes back
// the same way. Every value must arrive where it was sent, call after call, with buffers
// that the calls before left behind.
TEST_F(ACrossProcessCall, CarriesLargeBlocksWholeCallAfterCall) {
  auto listener = registered();
  // The short block comes right after the longest, so remains of a bigger call would show, and the
  // first size returns at the end to use the buffers once more.
  for (const size_t count : {size_t{65536}, size_t{100000}, size_t{16}, size_t{65536}}) {
    SCOPED_TRACE(count);
    std::vector<int32_t> values(count);
    // Neighbouring calls get different patterns. From index 1, a count of 65536 gives 3, 0, 7 and
    // a count of 100000 gives 7, 4, 1, so data left from the call before can't pass for new data.
    // The marked ends then reveal a shifted or shortened block.
    for (size_t i = 0; i < count; ++i) values[i] = static_cast<int32_t>((i * 7 + count) % 10);
    values.front() = -1;
    values.back() = INT32_MIN;
    int32_t result = 0;
    ASSERT_TRUE(proxy_->sendBlockParam(8, 9, values, &result).isOk());
    EXPECT_EQ(result, static_cast<int32_t>(count));
    EXPECT_EQ(listener->reportFor(5), describeCall("sendBlockParam", 8, 9, values));
    listener->clearReports();
  }
}

TEST_F(ACrossProcessCall, RunsCallbacksDuringTheCallOnTheWaitingThread) {
  auto listener = registered();
  auto banner = ndk::SharedRefBase::make<RecordingBanner>(listener);
  ASSERT_TRUE(proxy_->RegisterBannerListener(banner).isOk());
  // No thread pool here: the callbacks can only arrive on this very thread.
  ASSERT_FALSE(ABinderProcess_isThreadPoolStarted());
  // Counted after both registrations, so that only what the callbacks bring in can change the
  // number.
  const size_t descriptors = openDescriptors();
  ASSERT_TRUE(proxy_->preLaunch(1).isOk());
  const auto callbacks = listener->callbacks();
  // What the callbacks carried is closed once each has returned.
  EXPECT_EQ(openDescriptors(), descriptors);
  EXPECT_EQ(callbacks.size(), 18u);  // 16 listener methods and 2 banner methods
  for (const auto& [sent, arrived] : callbacks) EXPECT_EQ(arrived, sent);
  EXPECT_EQ(listener->callbackThread(), std::this_thread::get_id());
}

TEST_F(ACrossProcessCall, RunsLaterCallbacksOnThePoolOfTheClient) {
  // A started pool stays for the rest of the process. The test above requires that there is none,
  // so it has to run before this one or in a separate process.
  ABinderProcess_startThreadPool();
  auto listener = registered();
  ASSERT_TRUE(proxy_->preLaunch(2).isOk());  // the server calls back from its own thread
  const auto callbacks = listener->callbacks();
  // Two fewer than in the test above, because no banner listener is registered here.
  EXPECT_EQ(callbacks.size(), 16u);
  for (const auto& [sent, arrived] : callbacks) EXPECT_EQ(arrived, sent);
  EXPECT_NE(listener->callbackThread(), std::this_thread::get_id());
}

TEST_F(ACrossProcessCall, ClosesReceivedDescriptorsAfterTheCallWhileTheSendersStayOpen) {
  const int32_t before = serverDescriptors();
  std::vector<cfgsvr::WaterMarkFileDescriptor> marks(3);
  for (auto& m : marks) m.handle = sampleHandle(2, 1);
  const NativeHandle handle = sampleHandle(4, 2);
  int32_t result = 0;
  // Repeating the call makes a leak plain: a single descriptor left open per call would raise the
  // server's count by 20.
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(proxy_->sendFileDescriptor("a", marks, "b", handle, &result).isOk());
  }
  EXPECT_EQ(serverDescriptors(), before);
  for (const auto& m : marks) {
    // F_GETFD fails with -1 on a closed descriptor, so this shows that sending left the caller's
    // own copies open.
    for (const auto& fd : m.handle.fds) EXPECT_GE(::fcntl(fd.get(), F_GETFD), 0);
  }
  for (const auto& fd : handle.fds) EXPECT_GE(::fcntl(fd.get(), F_GETFD), 0);
}

TEST_F(ACrossProcessCall, ServesEightClientThreadsAtOnce) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        int32_t result = 0;
        // Thread 7 expects 1206 from its last call. The sum depends on both the thread and the
        // round, so a reply handed to the wrong thread is noticed unless the two sums happen to
        // agree. Failures are only counted here and checked after the join.
        if (!proxy_->sendCommand(t, i, 1000, &result).isOk() || result != t + i + 1000) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

// The client side of the relay peer.
const AIBinder_Class* relayClass() {
  // The static makes the class once and shares it between tests. Its handler refuses everything,
  // because this process only calls the relay and never serves as one.
  static const AIBinder_Class* clazz = AIBinder_Class_define(
      "test.Relay", [](void* args) { return args; }, [](void*) {},
      [](AIBinder*, transaction_code_t, const AParcel*, AParcel*) -> binder_status_t {
        return STATUS_UNKNOWN_TRANSACTION;
      });
  return clazz;
}

binder_status_t callRelay(AIBinder* relay, transaction_code_t code,
                          const std::function<void(AParcel*)>& write,
                          std::vector<int32_t>* replyWords = nullptr, binder_flags_t flags = 0) {
  AParcel* in = nullptr;
  if (binder_status_t s = AIBinder_prepareTransaction(relay, &in); s != STATUS_OK) return s;
  write(in);
  AParcel* out = nullptr;
  const binder_status_t s = AIBinder_transact(relay, code, &in, &out, flags);
  // Words are read until the parcel runs out, so this suits only replies made up entirely of
  // 32-bit integers. A failed transaction leaves replyWords untouched.
  if (s == STATUS_OK && replyWords != nullptr) {
    int32_t word = 0;
    while (AParcel_readInt32(out, &word) == STATUS_OK) replyWords->push_back(word);
  }
  AParcel_delete(out);
  return s;
}

class ARelayedCall : public ACrossProcessCall {
 protected:
  void SetUp() override {
    ACrossProcessCall::SetUp();
    relayName_ = uniqueInstance();
    relayProcess_.start({"relay", relayName_});
    relay_ = ndk::SpAIBinder(ABinderHost_waitForService(relayName_.c_str(), 10000));
    ASSERT_NE(relay_.get(), nullptr);
    // The binder needs a class before a transaction can be prepared on it, since the request's
    // interface token is taken from the class descriptor.
    ASSERT_TRUE(AIBinder_associateClass(relay_.get(), relayClass()));
  }
  // Takes things down in the reverse order of SetUp: the relay goes first, then the server whose
  // binder it may hold.
  void TearDown() override {
    relay_ = ndk::SpAIBinder();
    relayProcess_.kill();
    ACrossProcessCall::TearDown();
  }

  std::string relayName_;
  PeerProcess relayProcess_;
  ndk::SpAIBinder relay_;
};

TEST_F(ARelayedCall, ReachesAServerThroughABinderPassedOnByAThirdProcess) {
  ASSERT_EQ(callRelay(relay_.get(), 1, [&](AParcel* in) {
              AParcel_writeStrongBinder(in, binder_.get());
            }),
            STATUS_OK);
  std::vector<int32_t> reply;
  ASSERT_EQ(callRelay(relay_.get(), 2, [](AParcel* in) {
              AParcel_writeInt32(in, 10);
              AParcel_writeInt32(in, 20);
              AParcel_writeInt32(in, 30);
            }, &reply),
            STATUS_OK);
  // The first word is the status the relay got from the server and the second is the result: 10 +
  // 20 + 30 = 60.
  EXPECT_EQ(reply, (std::vector<int32_t>{STATUS_OK, 60}));
}

TEST_F(ARelayedCall, SendsOneWayCallsWithoutWaitingAndInOrder) {
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(callRelay(relay_.get(), 3, [](AParcel*) {}, nullptr, FLAG_ONEWAY), STATUS_OK);
  }
  std::vector<int32_t> reply;
  // A one-way call brings no reply, so the outcome is fetched with an ordinary call. It must be
  // one word, equal to the number of calls in the loop.
  ASSERT_EQ(callRelay(relay_.get(), 4, [](AParcel* in) { AParcel_writeInt32(in, 100); }, &reply),
            STATUS_OK);
  EXPECT_EQ(reply, std::vector<int32_t>{100});
}

// The counters are atomic because the recipient's functions may run on another thread than the
// test's. The object is passed as the cookie, so it must outlive the link.
struct DeathCount {
  std::atomic<int> died{0};
  std::atomic<int> unlinked{0};
};

TEST_F(ACrossProcessCall, EndsWithDeadObjectWhenTheServerDiesMidCallAndTellsRecipientsOnce) {
  // The server holds this listener; nothing here does but a weak pointer.
  std::weak_ptr<RecordingListener> listener = registered();
  // The pointer from registered() is gone by now, so a live object here proves that the server's
  // reference alone keeps it.
  ASSERT_FALSE(listener.expired());
  DeathCount count;
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(
      [](void* cookie) { ++static_cast<DeathCount*>(cookie)->died; });
  AIBinder_DeathRecipient_setOnUnlinked(
      recipient, [](void* cookie) { ++static_cast<DeathCount*>(cookie)->unlinked; });
  ASSERT_EQ(AIBinder_linkToDeath(binder_.get(), recipient, &count), STATUS_OK);
  // A plain variable is enough, since it is written by the calling thread and read only after the
  // join.
  binder_status_t inFlight = STATUS_OK;
  std::thread caller([&] {
    int32_t result = 0;
    // These arguments must make the server hold the call for longer than the pause below.
    // Otherwise the call would finish before the kill and return STATUS_OK.
    inFlight = proxy_->sendCommand(-1, 60000, 0, &result).getStatus();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  server_.kill();
  caller.join();
  EXPECT_EQ(inFlight, STATUS_DEAD_OBJECT);
  // The unlink notice follows the death notice, so once it has been seen the death count can be
  // checked without another wait.
  EXPECT_TRUE(eventually([&] { return count.unlinked.load() == 1; }));
  EXPECT_EQ(count.died.load(), 1);
  EXPECT_TRUE(eventually([&] { return listener.expired(); })) << "the dead server's listener lives on";
  EXPECT_FALSE(AIBinder_isAlive(binder_.get()));
  int32_t result = 0;
  EXPECT_EQ(proxy_->sendCommand(1, 2, 3, &result).getStatus(), STATUS_DEAD_OBJECT);
  // Linking to a dead binder is refused and must not trigger a notice either. The short pause
  // gives a wrong second one time to show up.
  EXPECT_EQ(AIBinder_linkToDeath(binder_.get(), recipient, &count), STATUS_DEAD_OBJECT);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(count.died.load(), 1);
  AIBinder_DeathRecipient_delete(recipient);
}

TEST_F(ACrossProcessCall, TellsRecipientsOfAServerThatDiesWhileNobodyCallsIt) {
  DeathCount count;
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new(
      [](void* cookie) { ++static_cast<DeathCount*>(cookie)->died; });
  ASSERT_EQ(AIBinder_linkToDeath(binder_.get(), recipient, &count), STATUS_OK);
  server_.kill();
  // No call in flight and perhaps no thread pool: the death is still seen when it happens.
  EXPECT_TRUE(eventually([&] { return count.died.load() == 1; }));
  EXPECT_FALSE(AIBinder_isAlive(binder_.get()));
  AIBinder_DeathRecipient_delete(recipient);
}

TEST_F(ACrossProcessCall, KeepsServingOthersWhenAClientDiesMidCallAndDropsItsListeners) {
  int32_t baseline = 0;
  // Taken before the client starts, so that the binders it brings are not part of the number the
  // server has to return to.
  ASSERT_TRUE(proxy_->initLivePhotoParameter(&baseline).isOk());
  PeerProcess client;
  client.start({"hang", name_});
  int32_t held = 0;
  // This test registers no listener of its own, so a count of 1 can only be the client's and shows
  // that it has got that far.
  ASSERT_TRUE(eventually([&] { return proxy_->FlushLivePhotoSession(&held).isOk() && held == 1; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // its call is in flight
  client.kill();
  int32_t result = 0;
  EXPECT_TRUE(proxy_->sendCommand(1, 2, 3, &result).isOk());
  EXPECT_EQ(result, 6);
  EXPECT_TRUE(eventually([&] { return proxy_->FlushLivePhotoSession(&held).isOk() && held == 0; }));
  int32_t live = 0;
  // A listener can leave the server's list and still be referenced elsewhere, so the number of
  // live binders must also fall back to where it began.
  EXPECT_TRUE(eventually([&] { return proxy_->initLivePhotoParameter(&live).isOk() && live == baseline; }))
      << live << " binders alive in the server, " << baseline << " before";
}

}  // namespace
}  // namespace cfgsvr_transport_test
