// What each request of the example server does. "Listeners" are all registered
// camera configuration listeners, "banner listeners" all registered banner listeners;
// every callback is queued for its listener when the request asks for it and made after,
// on the listener lists' delivery threads (cfgsvr/ListenerList.h), in order for each
// listener: a stopped or slow listener holds up only itself, and one stuck past the
// deadline is dropped. A client must run a thread pool to be called back.
//
// | Request                 | Result                                         | Callbacks |
// |-------------------------|------------------------------------------------|-------------------------------------------------------------------|
// | ProcessFDRequest        | bytes in the files of request.handle           | listeners:
// onVxPostProcStatus(request.value1), onVxPostProcCompleted (a new buffer), onVxMMPostProcCompleted
// (two results) | | checkIdentifyCode       | entries the listeners reported                 |
// listeners: onRegisterSystemStatusCb, onGetSystemStatusCb, onUnRegisterSystemStatusCb | |
// preLaunch               | none                                           | listeners:
// onVxPostCamData(value, "prelaunch"), onVxPostQlumeReportData(value, "qlume") | | registerListener
// | none                                           | none; the listener joins the list (once,
// however many proxies)   | | sendBlockParam          | value1 + value2 + the sum of values |
// listeners: onVxImageStreamCompleted (one stream per value, at most 4, each with a buffer) | |
// sendCommand             | value1 + value2 + value3                       | listeners:
// onUpdateSpoolingCaptureRunningStatusCb(the sum)        | | sendStringCommand       | the length
// of the three texts together         | listeners: onRegisterSpoolingCaptureTaskCb({text1: text2}),
// onStartSpoolingCaptureTaskCb({"task": text3}) | | unregisterListener      | none | that listener,
// if registered: onUnRegisterSpoolingCaptureTaskCb, then it leaves | | initLivePhotoParameter  |
// the number of the new live photo session       | listeners: onVxLivePhotoInit | |
// ProcessLivePhotoRequest | requests in the session so far                 | listeners:
// onVxLivePhotoCompleted; EX_ILLEGAL_STATE without a session | | FlushLivePhotoSession   | requests
// flushed; the session ends             | listeners: onVxLivePhotoFlush(requests); EX_ILLEGAL_STATE
// without a session | | ProcessLivePhotoGetTag  | value1 + value2 + value3, cut to 32 bits       |
// listeners: onVxLivePhotoAlgoTagResult                             | | sendFileDescriptor      |
// descriptors received (watermarks and handle)  | listeners: onVxWaterMarkAddResult(name, bytes)
// per watermark; the server keeps its own duplicates of the watermark files | |
// RegisterBannerListener  | none                                           | the new one:
// RegisterAsset (an asset with a buffer); banner listeners: NotifyBannerStatus(SHOWN) | |
// UnRegisterBannerListener| none                                           | the caller's banner
// listeners: NotifyBannerStatus(DISMISSED), then they leave |
//
// Sums wrap around at 32 bits. Listeners of processes that die leave the lists by
// themselves (their death links).
#include "ExampleServer.h"

#include <android/binder_ibinder.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "../common/Files.h"

namespace cfgsvr_example {
namespace {

constexpr const char* kMethodNames[] = {
    "ProcessFDRequest",        "checkIdentifyCode",      "preLaunch",
    "registerListener",        "sendBlockParam",         "sendCommand",
    "sendStringCommand",       "unregisterListener",     "initLivePhotoParameter",
    "ProcessLivePhotoRequest", "FlushLivePhotoSession",  "ProcessLivePhotoGetTag",
    "sendFileDescriptor",      "RegisterBannerListener", "UnRegisterBannerListener",
};

// How long checkIdentifyCode waits for the listeners' answers.
constexpr std::chrono::milliseconds kAnswerDeadline{2000};

// What a client that holds as many listeners as the list lets one process hold is told.
ndk::ScopedAStatus tooManyListeners(const cfgsvr::ListenerOptions& options) {
  const std::string message = "this process has " + std::to_string(options.maxPerProcess) +
                              " listeners registered already, the most one process may";
  return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_STATE, message.c_str());
}

int32_t wrappingSum(std::initializer_list<int64_t> values) {
  uint64_t sum = 0;
  for (int64_t v : values) sum += static_cast<uint64_t>(v);
  return static_cast<int32_t>(static_cast<uint32_t>(sum));
}

// A handle of one new memory file holding content; its one integer is the file's size.
NativeHandle bufferHandle(const char* name, const std::string& content) {
  NativeHandle handle;
  ndk::ScopedFileDescriptor fd = memoryFile(name, content);
  if (fd.get() >= 0) handle.fds.push_back(std::move(fd));
  handle.ints.push_back(static_cast<int32_t>(content.size()));
  return handle;
}

ImageBufferDescriptor bufferDescriptor(const char* name, const std::string& content,
                                       int32_t value1) {
  ImageBufferDescriptor buffer;
  buffer.handle = bufferHandle(name, content);
  buffer.value1 = value1;
  buffer.value2 = static_cast<int32_t>(content.size());
  return buffer;
}

VxPostProcResult postProcResult(int32_t number) {
  VxPostProcResult result;
  result.bufferDescriptors.push_back(
      bufferDescriptor("postproc", "post-processed frame " + std::to_string(number), number));
  result.valueList = {number, number * 10};
  result.value1 = number;
  result.text1 = "postproc";
  result.value2 = 1920;
  result.value3 = 1080;
  ImageBufferExtendInfo extend;
  extend.value1 = number;
  extend.value5 = int64_t{1} << 40;
  result.bufferExtendInfos.push_back(extend);
  result.text2 = "done";
  return result;
}

int64_t bytesIn(const NativeHandle& handle) {
  int64_t bytes = 0;
  for (const auto& fd : handle.fds) {
    int64_t size = fileSize(fd.get());
    if (size > 0) bytes += size;
  }
  return bytes;
}

}  // namespace

ExampleServer::ExampleServer()
    : listeners_([this](const auto&) { listenersDied_.fetch_add(1, std::memory_order_relaxed); }),
      bannerListeners_(
          [this](const auto&) { listenersDied_.fetch_add(1, std::memory_order_relaxed); }) {}

bool ExampleServer::waitForCallbacks(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  const bool listeners = listeners_.waitForDelivery(timeout);
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  return bannerListeners_.waitForDelivery(std::max(left, std::chrono::milliseconds(0))) &&
         listeners;
}

void ExampleServer::callbackFailed(const char* callback, const ndk::ScopedAStatus& status) {
  callbacksFailed_.fetch_add(1, std::memory_order_relaxed);
  // The first failures are logged, then one in a thousand: a listener that fails every
  // callback must not flood the log.
  constexpr uint64_t kLoggedFirst = 20;
  const uint64_t failures = failuresLogged_.fetch_add(1, std::memory_order_relaxed);
  if (failures >= kLoggedFirst && failures % 1000 != 0) {
    failuresNotLogged_.fetch_add(1, std::memory_order_relaxed);
    return;
  }
  std::fprintf(stderr, "cfgsvr-example-server: %s failed: %s%s\n", callback,
               status.getDescription().c_str(),
               failures + 1 == kLoggedFirst ? " (further failures are logged one in 1000)" : "");
}

std::function<void(const ndk::ScopedAStatus&)> ExampleServer::onFailure(const char* callback) {
  return [this, callback](const ndk::ScopedAStatus& status) { callbackFailed(callback, status); };
}

template <typename F>
auto ExampleServer::counted(F f) {
  return [this, f = std::move(f)](auto&&... arguments) {
    callbacksMade_.fetch_add(1, std::memory_order_relaxed);
    return f(std::forward<decltype(arguments)>(arguments)...);
  };
}

template <typename F>
void ExampleServer::toListeners(const char* callback, F f) {
  listeners_.post(counted(std::move(f)), onFailure(callback));
}

template <typename F>
void ExampleServer::toBannerListeners(const char* callback, F f) {
  bannerListeners_.post(counted(std::move(f)), onFailure(callback));
}

ndk::ScopedAStatus ExampleServer::ProcessFDRequest(const VxFDRequest& request, int32_t* result) {
  served(kProcessFDRequest);
  const int32_t status = request.value1;
  toListeners("onVxPostProcStatus", [status](auto& l) { return l.onVxPostProcStatus(status); });
  toListeners("onVxPostProcCompleted",
              [](auto& l) { return l.onVxPostProcCompleted(postProcResult(1)); });
  toListeners("onVxMMPostProcCompleted", [](auto& l) {
    std::vector<VxPostProcResult> results;
    results.push_back(postProcResult(2));
    results.push_back(postProcResult(3));
    return l.onVxMMPostProcCompleted(results);
  });
  *result = static_cast<int32_t>(bytesIn(request.handle));
  return ndk::ScopedAStatus::ok();
}

std::vector<std::chrono::steady_clock::time_point> ExampleServer::answerDeadlines(
    const std::vector<Asked>& asked) {
  const auto deadline = std::chrono::steady_clock::now() + kAnswerDeadline;
  std::vector<std::chrono::steady_clock::time_point> until(asked.size(), deadline);
  std::map<AIBinder*, Awaited> awaited;
  std::lock_guard<std::mutex> lock(mutex_);
  for (size_t i = 0; i < asked.size(); ++i) {
    ndk::SpAIBinder binder = asked[i].listener->asBinder();
    auto earlier = awaited_.find(binder.get());
    if (earlier != awaited_.end() && !earlier->second.reply.ready()) {
      // It owes the answer of an earlier request still: waited for until that one's
      // deadline, and once that has passed, not at all until it answers.
      until[i] = std::min(deadline, earlier->second.deadline);
      awaited.insert(std::move(*earlier));
    } else {
      awaited.emplace(binder.get(), Awaited{binder, asked[i].reply, deadline});
    }
  }
  // Only listeners asked now are kept: one that left the list is forgotten.
  awaited_.swap(awaited);
  return until;
}

ndk::ScopedAStatus ExampleServer::checkIdentifyCode(int32_t* result) {
  served(kCheckIdentifyCode);
  toListeners("onRegisterSystemStatusCb", [](auto& l) {
    int32_t ignored = 0;
    return l.onRegisterSystemStatusCb(&ignored);
  });
  // The one callback whose answers the request needs: awaited, but only up to a deadline,
  // so a stuck listener costs this request that long and no more; its answer is left out.
  auto asked = listeners_.askEach<std::vector<StringKeyValue>>(counted(
      [](auto& l, std::vector<StringKeyValue>* status) { return l.onGetSystemStatusCb(status); }));
  toListeners("onUnRegisterSystemStatusCb", [](auto& l) {
    int32_t ignored = 0;
    return l.onUnRegisterSystemStatusCb(&ignored);
  });
  const std::vector<std::chrono::steady_clock::time_point> until = answerDeadlines(asked);
  std::vector<StringKeyValue> reported;
  for (size_t i = 0; i < asked.size(); ++i) {
    const auto& reply = asked[i].reply;
    if (!reply.waitUntil(until[i])) {
      callbackFailed("onGetSystemStatusCb", ndk::ScopedAStatus::fromStatus(STATUS_TIMED_OUT));
      continue;
    }
    if (reply.status() != STATUS_OK) {
      callbackFailed("onGetSystemStatusCb", ndk::ScopedAStatus::fromStatus(reply.status()));
      continue;
    }
    for (auto& entry : reply.value()) reported.push_back(std::move(entry));
  }
  *result = static_cast<int32_t>(reported.size());
  std::lock_guard<std::mutex> lock(mutex_);
  systemStatus_ = std::move(reported);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::preLaunch(int32_t value) {
  served(kPreLaunch);
  toListeners("onVxPostCamData",
              [value](auto& l) { return l.onVxPostCamData(value, "prelaunch"); });
  toListeners("onVxPostQlumeReportData",
              [value](auto& l) { return l.onVxPostQlumeReportData(value, "qlume"); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::registerListener(
    const std::shared_ptr<IVxCamCfgSvrListener>& listener, int32_t value) {
  served(kRegisterListener);
  if (listener == nullptr) {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "no listener");
  }
  binder_status_t added = listeners_.add(listener, "value " + std::to_string(value));
  if (added == STATUS_NO_MEMORY) return tooManyListeners(listeners_.options());
  if (added != STATUS_OK && added != STATUS_ALREADY_EXISTS) {
    return ndk::ScopedAStatus::fromStatus(added);
  }
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::sendBlockParam(int32_t value1, int32_t value2,
                                                 const std::vector<int32_t>& values,
                                                 int32_t* result) {
  served(kSendBlockParam);
  uint32_t sum = static_cast<uint32_t>(wrappingSum({value1, value2}));
  for (int32_t v : values) sum += static_cast<uint32_t>(v);
  toListeners("onVxImageStreamCompleted", [values](auto& l) {
    std::vector<ImageStream> streams;
    for (size_t i = 0; i < values.size() && i < 4; ++i) {
      ImageStream stream;
      stream.value1 = static_cast<int32_t>(i);
      stream.value2 = values[i];
      stream.value3 = int64_t{values[i]} * 1000;
      stream.handle = bufferHandle("stream", "stream " + std::to_string(i));
      streams.push_back(std::move(stream));
    }
    return l.onVxImageStreamCompleted(streams);
  });
  *result = static_cast<int32_t>(sum);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                              int32_t* result) {
  served(kSendCommand);
  const int32_t sum = wrappingSum({value1, value2, value3});
  toListeners("onUpdateSpoolingCaptureRunningStatusCb",
              [sum](auto& l) { return l.onUpdateSpoolingCaptureRunningStatusCb(sum); });
  *result = sum;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::sendStringCommand(const std::string& text1,
                                                    const std::string& text2,
                                                    const std::string& text3, int32_t* result) {
  served(kSendStringCommand);
  toListeners("onRegisterSpoolingCaptureTaskCb", [text1, text2](auto& l) {
    std::vector<StringKeyValue> keyValues(1);
    keyValues[0].key = text1;
    keyValues[0].value = text2;
    int32_t ignored = 0;
    return l.onRegisterSpoolingCaptureTaskCb(keyValues, &ignored);
  });
  toListeners("onStartSpoolingCaptureTaskCb", [text3](auto& l) {
    std::vector<StringKeyValue> keyValues(1);
    keyValues[0].key = "task";
    keyValues[0].value = text3;
    int32_t ignored = 0;
    return l.onStartSpoolingCaptureTaskCb(keyValues, &ignored);
  });
  *result = static_cast<int32_t>(text1.size() + text2.size() + text3.size());
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::unregisterListener(
    const std::shared_ptr<IVxCamCfgSvrListener>& listener) {
  served(kUnregisterListener);
  if (listener == nullptr) return ndk::ScopedAStatus::ok();
  // Queued behind what the listener still has to receive; it leaves the list now, and
  // its queue drains after.
  listeners_.postTo(listener, counted([](auto& l) {
                      int32_t ignored = 0;
                      return l.onUnRegisterSpoolingCaptureTaskCb(&ignored);
                    }),
                    onFailure("onUnRegisterSpoolingCaptureTaskCb"));
  listeners_.remove(listener);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::initLivePhotoParameter(int32_t* result) {
  served(kInitLivePhotoParameter);
  int32_t session;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    session = livePhotoSession_ = ++livePhotoSessions_;
    livePhotoRequests_ = 0;
  }
  toListeners("onVxLivePhotoInit", [session](auto& l) {
    ImageBufferInfo info;
    info.value1 = session;
    info.value2 = 1920;
    info.value3 = 1080;
    info.value7 = int64_t{1} << 33;
    return l.onVxLivePhotoInit(info);
  });
  *result = session;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::ProcessLivePhotoRequest(const VxLivePhotoRequest& request,
                                                          int32_t* result) {
  served(kProcessLivePhotoRequest);
  int32_t requests;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (livePhotoSession_ == 0) {
      return ndk::ScopedAStatus::fromExceptionCodeWithMessage(
          EX_ILLEGAL_STATE, "no live photo session: call initLivePhotoParameter first");
    }
    requests = ++livePhotoRequests_;
  }
  const int32_t value1 = request.value1;
  const int64_t bytes = bytesIn(request.handle);
  toListeners("onVxLivePhotoCompleted", [value1, bytes, requests](auto& l) {
    VxLivePhotoResult photo;
    photo.bufferInfo.value1 = value1;
    photo.bufferInfo.value7 = bytes;
    photo.value1 = int64_t{value1} * 1000;
    photo.value3 = requests;
    return l.onVxLivePhotoCompleted(photo);
  });
  *result = requests;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::FlushLivePhotoSession(int32_t* result) {
  served(kFlushLivePhotoSession);
  int32_t flushed;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (livePhotoSession_ == 0) {
      return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_STATE,
                                                              "no live photo session to flush");
    }
    flushed = livePhotoRequests_;
    livePhotoSession_ = 0;
    livePhotoRequests_ = 0;
  }
  toListeners("onVxLivePhotoFlush", [flushed](auto& l) { return l.onVxLivePhotoFlush(flushed); });
  *result = flushed;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::ProcessLivePhotoGetTag(const VxLivePhotoGetTag& request,
                                                         int32_t* result) {
  served(kProcessLivePhotoGetTag);
  const int32_t sum = wrappingSum({request.value1, request.value2, request.value3});
  toListeners("onVxLivePhotoAlgoTagResult", [sum, text1 = request.text1](auto& l) {
    VxLivePhotoGetTagResult tag;
    tag.value1 = sum;
    tag.text1 = text1;
    tag.text2 = "tagged";
    return l.onVxLivePhotoAlgoTagResult(tag);
  });
  *result = sum;
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::sendFileDescriptor(
    const std::string& /*text1*/, const std::vector<WaterMarkFileDescriptor>& waterMarks,
    const std::string& /*text2*/, const NativeHandle& handle, int32_t* result) {
  served(kSendFileDescriptor);
  size_t received = handle.fds.size();
  // The received descriptors close when this call ends; what the server keeps, it
  // duplicates now.
  std::vector<WaterMarkFileDescriptor> kept;
  for (const WaterMarkFileDescriptor& waterMark : waterMarks) {
    received += waterMark.handle.fds.size();
    kept.push_back(waterMark.dup());
  }
  for (const WaterMarkFileDescriptor& waterMark : waterMarks) {
    const int32_t bytes = static_cast<int32_t>(bytesIn(waterMark.handle));
    toListeners("onVxWaterMarkAddResult", [name = waterMark.text1, bytes](auto& l) {
      return l.onVxWaterMarkAddResult(name, bytes);
    });
  }
  {
    std::lock_guard<std::mutex> lock(mutex_);
    waterMarks_.swap(kept);
  }
  *result = static_cast<int32_t>(received);
  return ndk::ScopedAStatus::ok();  // the replaced duplicates close here, outside the lock
}

ndk::ScopedAStatus ExampleServer::RegisterBannerListener(
    const std::shared_ptr<IRegistryBannerListener>& listener) {
  served(kRegisterBannerListener);
  if (listener == nullptr) {
    return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT,
                                                            "no banner listener");
  }
  binder_status_t added = bannerListeners_.add(listener);
  if (added == STATUS_ALREADY_EXISTS) return ndk::ScopedAStatus::ok();
  if (added == STATUS_NO_MEMORY) return tooManyListeners(bannerListeners_.options());
  if (added != STATUS_OK) return ndk::ScopedAStatus::fromStatus(added);

  AssetInfo asset;
  asset.text1 = "banner";
  asset.text2 = "welcome";
  asset.client.value1 = static_cast<int32_t>(AIBinder_getCallingPid());
  asset.client.value2 = static_cast<int32_t>(AIBinder_getCallingUid());
  asset.value1 = 1;
  asset.bufferDescriptors.push_back(bufferDescriptor("asset", "banner image", 1));
  ImageBufferExtendInfo extend;
  extend.value1 = 640;
  extend.value2 = 480;
  asset.bufferExtendInfos.push_back(extend);
  asset.text3 = "asset 1";
  bannerListeners_.postTo(
      listener, counted([asset = std::move(asset)](auto& l) { return l.RegisterAsset(asset); }),
      onFailure("RegisterAsset"));
  toBannerListeners("NotifyBannerStatus",
                    [](auto& l) { return l.NotifyBannerStatus(BannerStatus::SHOWN); });
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ExampleServer::UnRegisterBannerListener() {
  served(kUnRegisterBannerListener);
  // The method names no listener: those that the calling process added leave, each told
  // after what it still has to receive.
  const pid_t caller = AIBinder_getCallingPid();
  for (const auto& entry : bannerListeners_.registeredBy(caller)) {
    bannerListeners_.postTo(entry.listener, counted([](auto& l) {
                              return l.NotifyBannerStatus(BannerStatus::DISMISSED);
                            }),
                            onFailure("NotifyBannerStatus"));
  }
  bannerListeners_.removeRegisteredBy(caller);
  return ndk::ScopedAStatus::ok();
}

std::string ExampleServer::dumpText(const std::vector<std::string>& sections) const {
  auto wanted = [&](const char* name) {
    if (sections.empty()) return true;
    for (const std::string& s : sections) {
      if (s == name) return true;
    }
    return false;
  };
  std::string text = "cfgsvr-example-server, pid " + std::to_string(::getpid()) + "\n";
  if (wanted("listeners")) {
    text += "listeners: " + std::to_string(listeners_.size()) + "\n";
    text += listeners_.toString("  ");
    text += "banner listeners: " + std::to_string(bannerListeners_.size()) + "\n";
    text += bannerListeners_.toString("  ");
    text += "listeners dropped when their process died: " +
            std::to_string(listenersDied_.load(std::memory_order_relaxed)) + "\n";
    text += "listeners dropped for a stuck callback or a full backlog: " +
            std::to_string(listeners_.droppedCount() + bannerListeners_.droppedCount()) + "\n";
    text += "listener delivery threads: " +
            std::to_string(listeners_.deliveryThreadCount() +
                           bannerListeners_.deliveryThreadCount()) +
            ", at most " +
            std::to_string(2 * (listeners_.options().deliveryThreads +
                                listeners_.options().maxStuckThreads + 1)) +
            "\n";
  }
  if (wanted("calls")) {
    uint64_t total = 0;
    std::string lines;
    for (size_t m = 0; m < kMethodCount; ++m) {
      const uint64_t n = calls_[m].load(std::memory_order_relaxed);
      total += n;
      if (n > 0) lines += "  " + std::string(kMethodNames[m]) + ": " + std::to_string(n) + "\n";
    }
    text += "calls served: " + std::to_string(total) + "\n" + lines;
    text += "callbacks made: " + std::to_string(callbacksMade_.load(std::memory_order_relaxed)) +
            ", failed: " + std::to_string(callbacksFailed_.load(std::memory_order_relaxed)) + "\n";
  }
  std::lock_guard<std::mutex> lock(mutex_);
  if (wanted("descriptors")) {
    size_t count = 0;
    std::string lines;
    for (const WaterMarkFileDescriptor& waterMark : waterMarks_) {
      for (const auto& fd : waterMark.handle.fds) {
        ++count;
        lines += "  watermark \"" + waterMark.text1 + "\": fd " + std::to_string(fd.get()) + ", " +
                 std::to_string(fileSize(fd.get())) + " bytes\n";
      }
    }
    text += "descriptors held: " + std::to_string(count) + "\n" + lines;
  }
  if (wanted("state")) {
    text += "live photo session: " +
            (livePhotoSession_ == 0 ? std::string("none")
                                    : std::to_string(livePhotoSession_) + ", " +
                                          std::to_string(livePhotoRequests_) + " requests") +
            "\n";
    text += "system status last reported: " + std::to_string(systemStatus_.size()) + " entries\n";
    for (const StringKeyValue& entry : systemStatus_) {
      text += "  " + entry.key + " = " + entry.value + "\n";
    }
  }
  for (const std::string& s : sections) {
    if (s != "listeners" && s != "calls" && s != "descriptors" && s != "state") {
      text += "unknown section \"" + s + "\"; sections: listeners calls descriptors state\n";
    }
  }
  return text;
}

binder_status_t ExampleServer::dump(int fd, const char** args, uint32_t numArgs) {
  std::vector<std::string> sections;
  bool known = true;
  for (uint32_t i = 0; i < numArgs; ++i) {
    sections.emplace_back(args[i] == nullptr ? "" : args[i]);
    const std::string& s = sections.back();
    known = known && (s == "listeners" || s == "calls" || s == "descriptors" || s == "state");
  }
  const std::string text = dumpText(sections);
  size_t written = 0;
  while (written < text.size()) {
    ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return STATUS_FAILED_TRANSACTION;
    written += static_cast<size_t>(n);
  }
  return known ? STATUS_OK : STATUS_BAD_VALUE;
}

}  // namespace cfgsvr_example
