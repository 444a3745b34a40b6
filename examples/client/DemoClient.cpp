/*
 * Drives a camera configuration server through a fixed script and records the exchange in a
 * Transcript. runDemo registers two listeners, sends commands, descriptors and live photo
 * requests, then unregisters both, so the sections depend on their order. A call is announced with
 * the callbacks it should cause, then made, then closed with its status. Meanwhile the listeners
 * report from binder threads into the same Transcript, the one state both sides share. The helpers
 * wrap small files in handles and turn handles and records into text.
 */
#include "DemoClient.h"

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <utility>

#include "../common/Files.h"

namespace cfgsvr_example {
namespace {

using namespace ::aidl::vendor::tarvic::hardware::camera::cfgsvr;  // NOLINT: an example
using ::aidl::android::hardware::common::NativeHandle;

// Record needs a toString(). No records give [], two give [a, b], as the separator is added only
// once text is non-empty.
template <typename Record>
std::string listText(const std::vector<Record>& records) {
  std::string text;
  for (const Record& r : records) text += (text.empty() ? "" : ", ") + r.toString();
  return "[" + text + "]";
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

// What a received handle holds: every descriptor with the start of its file. The
// descriptors close when the callback returns, so they are read now.
void showHandle(Transcript& t, const char* where, const NativeHandle& handle) {
  // A readable descriptor leaves just its detail line; an empty read is recorded as a failed
  // check, since the files the example server sends all have content. fileStart stops at 64 bytes,
  // so a longer file is shown cut.
  for (const auto& fd : handle.fds) {
    const std::string content = fileStart(fd.get());
    t.detail(std::string(where) + ": fd " + std::to_string(fd.get()) + " holds " + quoted(content));
    if (content.empty())
      t.check(false, std::string("a descriptor received in ") + where + " is readable");
  }
}

void showBuffers(Transcript& t, const char* where,
                 const std::vector<ImageBufferDescriptor>& buffers) {
  for (const ImageBufferDescriptor& b : buffers) showHandle(t, where, b.handle);
}

// The client's listener: prints every callback and answers the server's questions.
class DemoListener : public BnVxCamCfgSvrListener {
 public:
  explicit DemoListener(Transcript& t) : t_(t) {}

  ndk::ScopedAStatus onVxImageStreamCompleted(const std::vector<ImageStream>& streams) override {
    // The name must be spelled as in allCallbackNames() and in the lists given to
    // Transcript::call(), because both are matched by string comparison.
    t_.callback("onVxImageStreamCompleted", "streams=" + listText(streams));
    for (const ImageStream& s : streams) showHandle(t_, "stream", s.handle);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<VxPostProcResult>& results) override {
    t_.callback("onVxMMPostProcCompleted", "postProcResults=" + listText(results));
    for (const VxPostProcResult& r : results) showBuffers(t_, "result", r.bufferDescriptors);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) override {
    t_.callback("onVxPostQlumeReportData",
                "value=" + std::to_string(value) + ", text=" + quoted(text));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxPostProcCompleted(const VxPostProcResult& result) override {
    t_.callback("onVxPostProcCompleted", "postProcResult=" + result.toString());
    showBuffers(t_, "result", result.bufferDescriptors);
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxPostProcStatus(int32_t status) override {
    t_.callback("onVxPostProcStatus", "status=" + std::to_string(status));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) override {
    t_.callback("onVxPostCamData", "value=" + std::to_string(value) + ", text=" + quoted(text));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxLivePhotoCompleted(const VxLivePhotoResult& result) override {
    t_.callback("onVxLivePhotoCompleted", "livePhotoResult=" + result.toString());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxLivePhotoInit(const ImageBufferInfo& info) override {
    t_.callback("onVxLivePhotoInit", "bufferInfo=" + info.toString());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxLivePhotoAlgoTagResult(const VxLivePhotoGetTagResult& tag) override {
    t_.callback("onVxLivePhotoAlgoTagResult", "tagResult=" + tag.toString());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxLivePhotoFlush(int32_t value) override {
    t_.callback("onVxLivePhotoFlush", "value=" + std::to_string(value));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t value) override {
    t_.callback("onVxWaterMarkAddResult",
                "text=" + quoted(text) + ", value=" + std::to_string(value));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegisterSystemStatusCb(int32_t* result) override {
    t_.callback("onRegisterSystemStatusCb", "");
    *result = 1;
    t_.detail("answered result=1");
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) override {
    t_.callback("onUnRegisterSystemStatusCb", "");
    *result = 1;
    t_.detail("answered result=1");
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onGetSystemStatusCb(std::vector<StringKeyValue>* systemStatus) override {
    // checkIdentifyCode() counts the entries added here: with this as the sole listener the server
    // collects battery and thermal and returns 2, the value runDemo expects. Another entry would
    // change that number.
    t_.callback("onGetSystemStatusCb", "systemStatus (out)");
    StringKeyValue battery;
    battery.key = "battery";
    battery.value = "87%";
    StringKeyValue thermal;
    thermal.key = "thermal";
    thermal.value = "normal";
    systemStatus->push_back(std::move(battery));
    systemStatus->push_back(std::move(thermal));
    t_.detail("answered systemStatus=" + listText(*systemStatus));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onRegisterSpoolingCaptureTaskCb(const std::vector<StringKeyValue>& keyValues,
                                                     int32_t* result) override {
    t_.callback("onRegisterSpoolingCaptureTaskCb", "keyValues=" + listText(keyValues));
    *result = 1;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override {
    t_.callback("onUnRegisterSpoolingCaptureTaskCb", "");
    *result = 1;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onStartSpoolingCaptureTaskCb(const std::vector<StringKeyValue>& keyValues,
                                                  int32_t* result) override {
    t_.callback("onStartSpoolingCaptureTaskCb", "keyValues=" + listText(keyValues));
    *result = 1;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override {
    t_.callback("onUpdateSpoolingCaptureRunningStatusCb", "status=" + std::to_string(status));
    return ndk::ScopedAStatus::ok();
  }

 private:
  Transcript& t_;
};

class DemoBannerListener : public BnRegistryBannerListener {
 public:
  explicit DemoBannerListener(Transcript& t) : t_(t) {}

  ndk::ScopedAStatus NotifyBannerStatus(BannerStatus status) override {
    t_.callback("NotifyBannerStatus", "status=" + toString(status));
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus RegisterAsset(const AssetInfo& asset) override {
    t_.callback("RegisterAsset", "asset=" + asset.toString());
    showBuffers(t_, "asset", asset.bufferDescriptors);
    return ndk::ScopedAStatus::ok();
  }

 private:
  Transcript& t_;
};

// A handle of one new memory file with content; its one integer is the file's size.
NativeHandle fileHandle(const char* name, const std::string& content) {
  NativeHandle handle;
  // memoryFile returns an empty descriptor on failure and it is added all the same, so fds has
  // exactly one element and callers may index fds[0]. For "LOGO" the integer is 4.
  handle.fds.push_back(memoryFile(name, content));
  handle.ints.push_back(static_cast<int32_t>(content.size()));
  return handle;
}

// A handle of a temporary file on disk with content, unlinked at once: the descriptor
// keeps it alive for as long as someone holds it.
NativeHandle temporaryFileHandle(const std::string& content) {
  NativeHandle handle;
  const char* dir = std::getenv("TMPDIR");
  std::string path =
      std::string(dir != nullptr && *dir != '\0' ? dir : "/tmp") + "/cfgsvr-example-XXXXXX";
  // mkostemp replaces the six X in place, so path must be writable, and unlink can only use it
  // after this call. O_CLOEXEC keeps the descriptor out of programs started by exec.
  int fd = ::mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) return handle;
  ::unlink(path.c_str());
  ndk::ScopedFileDescriptor owned(fd);
  // A short write counts as failure too: owned closes the file and the handle goes back without
  // descriptors, which runDemo detects through fds.size(). The offset is left at the end, which
  // does not matter to fileStart, as it reads from position 0.
  if (::write(fd, content.data(), content.size()) != static_cast<ssize_t>(content.size())) {
    return handle;
  }
  handle.fds.push_back(std::move(owned));
  handle.ints.push_back(static_cast<int32_t>(content.size()));
  return handle;
}

std::string handleText(const NativeHandle& handle) {
  std::string text;
  for (const auto& fd : handle.fds) {
    text += (text.empty() ? "" : ", ") + std::string("fd ") + std::to_string(fd.get()) + " " +
            quoted(fileStart(fd.get()));
  }
  return "handle{" + text + "}";
}

}  // namespace

// The set that summary() looks for: a callback added to a listener needs its name here too, or its
// absence goes unnoticed. The static is built on first use and stays valid for the callers'
// references.
const std::vector<std::string>& allCallbackNames() {
  static const std::vector<std::string> names = {
      "onVxImageStreamCompleted",
      "onVxMMPostProcCompleted",
      "onVxPostQlumeReportData",
      "onVxPostProcCompleted",
      "onVxPostProcStatus",
      "onVxPostCamData",
      "onVxLivePhotoCompleted",
      "onVxLivePhotoInit",
      "onVxLivePhotoAlgoTagResult",
      "onVxLivePhotoFlush",
      "onVxWaterMarkAddResult",
      "onRegisterSystemStatusCb",
      "onUnRegisterSystemStatusCb",
      "onGetSystemStatusCb",
      "onRegisterSpoolingCaptureTaskCb",
      "onUnRegisterSpoolingCaptureTaskCb",
      "onStartSpoolingCaptureTaskCb",
      "onUpdateSpoolingCaptureRunningStatusCb",
      "NotifyBannerStatus",
      "RegisterAsset",
  };
  return names;
}

// server must not be null, and for a server in another process the binder thread pool must be
// running, or each answer that expects callbacks waits out kCallbackWait. A failure is recorded
// and the script goes on; the verdict comes from summary().
bool runDemo(const std::shared_ptr<IVxCamCfgSvr>& server, Transcript& t) {
  // Binder objects have to be made through SharedRefBase::make, which sets up the weak
  // self-reference that ref() relies on.
  auto listener = ndk::SharedRefBase::make<DemoListener>(t);
  auto banner = ndk::SharedRefBase::make<DemoBannerListener>(t);
  // Shared by all calls, so it may hold an old value after a failed one; answer() reads it only
  // when the status is OK.
  int32_t result = 0;
  ndk::ScopedAStatus status;

  t.heading("Interface version");
  {
    int32_t version = 0;
    std::string hash;
    ndk::ScopedAStatus v = server->getInterfaceVersion(&version);
    ndk::ScopedAStatus h = server->getInterfaceHash(&hash);
    t.check(v.isOk() && h.isOk(), "the server answers its version and hash");
    t.note("server: version " + std::to_string(version) + ", hash " + hash);
    t.note("ours:   version " + std::to_string(IVxCamCfgSvr::version) + ", hash " +
           IVxCamCfgSvr::hash);
    t.check(version == IVxCamCfgSvr::version && hash == IVxCamCfgSvr::hash,
            "the server speaks the same interface as this client");
  }

  t.heading("Listeners");
  t.call("registerListener(listener, value=7)", {});
  t.answer(server->registerListener(listener, 7));
  // The answer only shows that a repeat is accepted. That the listener is kept once shows in later
  // calls: kept twice, it would get each callback twice and break the exact match of the lists.
  t.call("registerListener(listener, value=7) again: the server keeps it once", {});
  t.answer(server->registerListener(listener, 7));
  // The order of the names matters: the server queues RegisterAsset for the new listener first,
  // then NotifyBannerStatus, and answer() compares in sequence.
  t.call("RegisterBannerListener(bannerListener)", {"RegisterAsset", "NotifyBannerStatus"});
  t.answer(server->RegisterBannerListener(banner));

  t.heading("Commands");
  t.call("preLaunch(value=5)", {"onVxPostCamData", "onVxPostQlumeReportData"});
  t.answer(server->preLaunch(5));
  t.call("sendCommand(value1=1, value2=2, value3=3)", {"onUpdateSpoolingCaptureRunningStatusCb"});
  // The server call has a statement of its own because answer() takes result by value: nested as
  // an argument, it could run after result was copied, as argument order is unspecified. Here 1 +
  // 2 + 3 gives 6.
  status = server->sendCommand(1, 2, 3, &result);
  t.answer(status, result, 6);
  t.call("sendStringCommand(text1=\"mode\", text2=\"night\", text3=\"capture\")",
         {"onRegisterSpoolingCaptureTaskCb", "onStartSpoolingCaptureTaskCb"});
  status = server->sendStringCommand("mode", "night", "capture", &result);
  t.answer(status, result, 16);
  t.call("sendBlockParam(value1=10, value2=20, values=[1, 2, 3])", {"onVxImageStreamCompleted"});
  // 10 + 20 + 1 + 2 + 3 = 36; the three values also come back as three streams in one callback.
  status = server->sendBlockParam(10, 20, {1, 2, 3}, &result);
  t.answer(status, result, 36);
  t.call("checkIdentifyCode()",
         {"onRegisterSystemStatusCb", "onGetSystemStatusCb", "onUnRegisterSystemStatusCb"});
  status = server->checkIdentifyCode(&result);
  t.answer(status, result, 2);

  t.heading("Descriptors");
  {
    VxFDRequest request;
    request.value1 = 4;
    request.handle = fileHandle("frame", "raw frame, 24 bytes long");
    request.text1 = "denoise";
    t.call("ProcessFDRequest(request={value1=4, " + handleText(request.handle) +
               ", text1=\"denoise\"})",
           {"onVxPostProcStatus", "onVxPostProcCompleted", "onVxMMPostProcCompleted"});
    // The result is the byte count of the file in the handle, so another text above needs another
    // expected number than 24.
    status = server->ProcessFDRequest(request, &result);
    t.answer(status, result, 24);
  }
  {
    std::vector<WaterMarkFileDescriptor> waterMarks(2);
    waterMarks[0].text1 = "logo";
    waterMarks[0].handle = fileHandle("logo", "LOGO");
    waterMarks[1].text1 = "stamp";
    waterMarks[1].handle = temporaryFileHandle("2026-12-24 stamp");
    NativeHandle handle;
    handle.fds.push_back(memoryFile("overlay-a", "overlay a"));
    handle.fds.push_back(memoryFile("overlay-b", "overlay b"));
    handle.ints = {2};
    // Without the stamp file the server would count 3 descriptors instead of 4; this check names
    // the cause before the result shows it.
    t.check(waterMarks[1].handle.fds.size() == 1, "a temporary file was made for the stamp");
    t.call("sendFileDescriptor(text1=\"watermarks\", waterMarks=[{\"logo\", " +
               handleText(waterMarks[0].handle) + "}, {\"stamp\", " +
               handleText(waterMarks[1].handle) + "}], text2=\"end\", " + handleText(handle) + ")",
           {"onVxWaterMarkAddResult", "onVxWaterMarkAddResult"});
    // Four descriptors: one per watermark plus the two overlays. The callback is listed twice
    // because the server makes one for each watermark.
    status = server->sendFileDescriptor("watermarks", waterMarks, "end", handle, &result);
    t.answer(status, result, 4);
    // If the file could not be made, fds[0] still exists but reads as empty text, so the check
    // fails instead of indexing past the end.
    t.check(fileStart(waterMarks[0].handle.fds[0].get()) == "LOGO",
            "the client's own watermark descriptor is still open after the call");
  }

  t.heading("Live photo");
  t.call("initLivePhotoParameter()", {"onVxLivePhotoInit"});
  // No expected value is passed on, because the server numbers sessions upwards over its lifetime:
  // the first gets 1, the next 2, even across client runs. The check below therefore asks only for
  // a positive number.
  ndk::ScopedAStatus init = server->initLivePhotoParameter(&result);
  t.answer(init, result);
  t.check(init.isOk() && result > 0,
          "the server opened live photo session " + std::to_string(result));
  {
    VxLivePhotoRequest request;
    request.handle = fileHandle("live", "live frame");
    request.value1 = 9;
    t.call("ProcessLivePhotoRequest(request={" + handleText(request.handle) + ", value1=9})",
           {"onVxLivePhotoCompleted"});
    status = server->ProcessLivePhotoRequest(request, &result);
    t.answer(status, result, 1);
  }
  {
    VxLivePhotoGetTag tag;
    tag.text1 = "portrait";
    tag.value1 = 1;
    tag.value2 = 2;
    tag.value3 = 3;
    t.call("ProcessLivePhotoGetTag(request=" + tag.toString() + ")",
           {"onVxLivePhotoAlgoTagResult"});
    status = server->ProcessLivePhotoGetTag(tag, &result);
    t.answer(status, result, 6);
  }
  t.call("FlushLivePhotoSession()", {"onVxLivePhotoFlush"});
  // Returns the requests flushed, 1 here, and ends the session, which is why the repeat below must
  // be refused.
  status = server->FlushLivePhotoSession(&result);
  t.answer(status, result, 1);
  t.call("FlushLivePhotoSession() once more: no session is open", {});
  t.refusal(server->FlushLivePhotoSession(&result));

  t.heading("Leaving");
  // The callback is still expected, because the server queues it before it takes the listener off
  // its list.
  t.call("unregisterListener(listener)", {"onUnRegisterSpoolingCaptureTaskCb"});
  t.answer(server->unregisterListener(listener));
  t.call("UnRegisterBannerListener()", {"NotifyBannerStatus"});
  // Names no listener: the server removes those the calling process registered, so this must come
  // from the same process.
  t.answer(server->UnRegisterBannerListener());
  t.call("sendCommand(value1=1, value2=1, value3=1) with no listener left", {});
  // The sum 1 + 1 + 1 = 3 does not depend on listeners; a callback arriving before the answer
  // would be a mismatch.
  status = server->sendCommand(1, 1, 1, &result);
  t.answer(status, result, 3);

  return t.summary(allCallbackNames());
}

}  // namespace cfgsvr_example
