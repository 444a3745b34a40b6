// The two callback interfaces from outside the project: all eighteen listener callbacks
// and both banner listener callbacks delivered through proxies that reach, across
// parcels, implementations checking every argument.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>

#include <cstdio>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "Forwarding.h"
#include "Samples.h"

namespace {

using namespace consumer;
using ndk::ScopedAStatus;
using KeyValues = std::vector<cfg::StringKeyValue>;

// What the caller sends. The implementations hold the same object and compare what
// arrives with it; records compare their descriptors by file.
struct Sent {
  // The numbers given to the sample functions do not repeat within this struct. Lists of records
  // come from vectorOf because an initializer list copies its elements, and a record that owns
  // file descriptors can only be moved.
  std::vector<cfg::ImageStream> streams = vectorOf(sampleImageStream(1), sampleImageStream(2));
  std::vector<cfg::VxPostProcResult> postProcResults =
      vectorOf(sampleVxPostProcResult(3), sampleVxPostProcResult(4));
  cfg::VxPostProcResult postProcResult = sampleVxPostProcResult(5);
  cfg::VxLivePhotoResult livePhotoResult = sampleVxLivePhotoResult(6);
  cfg::ImageBufferInfo bufferInfo = sampleImageBufferInfo(7);
  cfg::VxLivePhotoGetTagResult tagResult = sampleVxLivePhotoGetTagResult(8);
  KeyValues keyValues = {sampleStringKeyValue(9), sampleStringKeyValue(10)};
  KeyValues otherKeyValues = {sampleStringKeyValue(11)};
  cfg::AssetInfo asset = sampleAssetInfo(12);
  // One value per integer argument, so an argument that lands in another's place shows.
  int32_t values[6] = {-3, std::numeric_limits<int32_t>::min(), 6,
                       10, std::numeric_limits<int32_t>::max(), -18};
  // The second text holds a two-byte UTF-8 character, which must survive the string encoding of
  // the parcel. The third is empty and must arrive as an empty string.
  std::string texts[3] = {"qlume report", "cam d\xc3\xa4ta", ""};
  // A value that no enumerator names, which must pass unchanged.
  cfg::BannerStatus bannerStatus = static_cast<cfg::BannerStatus>(-2);
  // The caller's vector for onGetSystemStatusCb, and what the implementation answers.
  KeyValues callerStatus = {sampleStringKeyValue(20), sampleStringKeyValue(21)};
  // Three entries against the two of callerStatus: a reply that kept the length of the caller's
  // vector would show as a difference.
  KeyValues systemStatus = {sampleStringKeyValue(13), sampleStringKeyValue(14),
                            sampleStringKeyValue(15)};
};

// Where the implementations note the method that was called last.
struct Reached {
  // Main empties this before each call, so an empty value afterwards means that no implementation
  // was reached.
  std::string method;

  // Notes the name first and judges the arguments second. Differing arguments become a service
  // specific error, which travels back through the proxy, so the caller sees a status that is not
  // ok without looking into this object.
  ScopedAStatus note(const char* name, bool intact) {
    method = name;
    if (intact) return ScopedAStatus::ok();
    return ScopedAStatus::fromServiceSpecificErrorWithMessage(1, "arguments differ");
  }
};

// Compares the handles pairwise and in order. The size check has to come first because the loop
// indexes both vectors up to the size of the first.
bool sameStreamFiles(const std::vector<cfg::ImageStream>& a,
                     const std::vector<cfg::ImageStream>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (!sameFiles(a[i].handle, b[i].handle)) return false;
  }
  return true;
}

// Each callback compares its arguments with the same fields of Sent that main passes, then notes
// its own name. The name comes from __func__, which is the bare method name, so renaming a method
// means changing its string in the table of main as well.
class Listener : public cfg::BnVxCamCfgSvrListener {
 public:
  // Keeps references to both objects and owns neither, so they have to outlive the listener.
  Listener(const Sent& sent, Reached* reached) : sent_(sent), reached_(*reached) {}

  ScopedAStatus onVxImageStreamCompleted(const std::vector<cfg::ImageStream>& streams) override {
    // Equality of the records comes first; the files behind their handles are compared only when
    // it holds.
    return reached_.note(__func__,
                         streams == sent_.streams && sameStreamFiles(streams, sent_.streams));
  }
  ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<cfg::VxPostProcResult>& postProcResults) override {
    return reached_.note(__func__, postProcResults == sent_.postProcResults);
  }
  ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) override {
    return reached_.note(__func__, value == sent_.values[0] && text == sent_.texts[0]);
  }
  ScopedAStatus onVxPostProcCompleted(const cfg::VxPostProcResult& postProcResult) override {
    return reached_.note(__func__, postProcResult == sent_.postProcResult);
  }
  ScopedAStatus onVxPostProcStatus(int32_t status) override {
    return reached_.note(__func__, status == sent_.values[1]);
  }
  ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) override {
    return reached_.note(__func__, value == sent_.values[2] && text == sent_.texts[1]);
  }
  ScopedAStatus onVxLivePhotoCompleted(const cfg::VxLivePhotoResult& livePhotoResult) override {
    return reached_.note(__func__, livePhotoResult == sent_.livePhotoResult);
  }
  ScopedAStatus onVxLivePhotoInit(const cfg::ImageBufferInfo& bufferInfo) override {
    return reached_.note(__func__, bufferInfo == sent_.bufferInfo);
  }
  ScopedAStatus onVxLivePhotoAlgoTagResult(const cfg::VxLivePhotoGetTagResult& tagResult) override {
    return reached_.note(__func__, tagResult == sent_.tagResult);
  }
  ScopedAStatus onVxLivePhotoFlush(int32_t value) override {
    return reached_.note(__func__, value == sent_.values[3]);
  }
  ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t value) override {
    return reached_.note(__func__, text == sent_.texts[2] && value == sent_.values[4]);
  }
  // The integer results are 200 plus the place of the callback in the table of main: this one is
  // twelfth and answers 212. No two are alike, so a result that belongs to another callback is
  // noticed.
  ScopedAStatus onRegisterSystemStatusCb(int32_t* result) override {
    *result = 212;
    return reached_.note(__func__, true);
  }
  ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) override {
    *result = 213;
    return reached_.note(__func__, true);
  }
  // The caller's vector arrives as that many default entries and leaves as the answer.
  ScopedAStatus onGetSystemStatusCb(KeyValues* systemStatus) override {
    // The check has to run before the assignment below, which replaces what arrived. With two
    // entries in callerStatus it expects a vector of two default entries, so content that
    // travelled with the call would count as a difference.
    const bool intact = *systemStatus == KeyValues(sent_.callerStatus.size());
    *systemStatus = sent_.systemStatus;
    return reached_.note(__func__, intact);
  }
  ScopedAStatus onRegisterSpoolingCaptureTaskCb(const KeyValues& keyValues,
                                                int32_t* result) override {
    *result = 215;
    return reached_.note(__func__, keyValues == sent_.keyValues);
  }
  ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override {
    *result = 216;
    return reached_.note(__func__, true);
  }
  ScopedAStatus onStartSpoolingCaptureTaskCb(const KeyValues& keyValues, int32_t* result) override {
    *result = 217;
    return reached_.note(__func__, keyValues == sent_.otherKeyValues);
  }
  ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override {
    return reached_.note(__func__, status == sent_.values[5]);
  }

 private:
  const Sent& sent_;
  // The banner listener refers to the same object. One field therefore tells main what was
  // reached, whichever of the two interfaces a call went through.
  Reached& reached_;
};

// Works like the listener above and shares its Sent and Reached. The method names of the two
// interfaces do not overlap, so a noted name still identifies one method.
class BannerListener : public cfg::BnRegistryBannerListener {
 public:
  BannerListener(const Sent& sent, Reached* reached) : sent_(sent), reached_(*reached) {}

  ScopedAStatus NotifyBannerStatus(cfg::BannerStatus status) override {
    // The status sent is -2. An implementation or proxy that mapped unknown values to a known
    // enumerator would fail here.
    return reached_.note(__func__, status == sent_.bannerStatus);
  }
  ScopedAStatus RegisterAsset(const cfg::AssetInfo& asset) override {
    // Equal records have equally many buffer descriptors, so the loop may index both vectors with
    // one counter. Testing intact in the loop condition keeps the loop from running at all when
    // the records differ, and ends it at the first handle that names another file.
    bool intact = asset == sent_.asset;
    for (size_t i = 0; intact && i < asset.bufferDescriptors.size(); ++i) {
      intact =
          sameFiles(asset.bufferDescriptors[i].handle, sent_.asset.bufferDescriptors[i].handle);
    }
    return reached_.note(__func__, intact);
  }

 private:
  const Sent& sent_;
  Reached& reached_;
};

int fail(const char* what) {
  std::fprintf(stderr, "listeners: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  // Declared before the listeners and therefore destroyed after them, as the listeners hold
  // references to both objects.
  const Sent sent;
  Reached reached;
  const auto listener = ndk::SharedRefBase::make<Listener>(sent, &reached);
  const auto banner = ndk::SharedRefBase::make<BannerListener>(sent, &reached);
  // The variable has the interface type because what comes back is meant to be a proxy, not an
  // object of the Listener class above.
  const std::shared_ptr<cfg::IVxCamCfgSvrListener> lp =
      throughParcels<cfg::IVxCamCfgSvrListener>(listener);
  const std::shared_ptr<cfg::IRegistryBannerListener> bp =
      throughParcels<cfg::IRegistryBannerListener>(banner);
  // Getting the same pointer back would mean that calls run directly on the implementation. Every
  // comparison would then pass without a parcel having been written, so this counts as a failure,
  // just as null does.
  if (lp == nullptr || lp == listener || bp == nullptr || bp == banner) {
    return fail("no proxies for the listeners");
  }

  // One row of the table: the method that must be reached, the call that should reach it, and the
  // result expected from it.
  struct Call {
    const char* method;
    // Receives the address of the loop's result variable. Callbacks without an integer result
    // ignore it.
    std::function<ScopedAStatus(int32_t*)> call;
    // Left empty, it makes the loop skip the comparison of results.
    std::optional<int32_t> result;  // for the callbacks that have one
  };
  const Sent& s = sent;
  // A copy, because onGetSystemStatusCb overwrites the vector it is given while sent has to stay
  // as it is for the comparisons.
  KeyValues systemStatus = sent.callerStatus;
  // The lambdas capture by reference and run only in the loop below, so the proxies and
  // systemStatus must still exist then. Rows for both interfaces stand in one table because both
  // listeners note their calls in the same object.
  const Call calls[] = {
      {"onVxImageStreamCompleted",
       [&](int32_t*) { return lp->onVxImageStreamCompleted(s.streams); },
       {}},
      {"onVxMMPostProcCompleted",
       [&](int32_t*) { return lp->onVxMMPostProcCompleted(s.postProcResults); },
       {}},
      {"onVxPostQlumeReportData",
       [&](int32_t*) { return lp->onVxPostQlumeReportData(s.values[0], s.texts[0]); },
       {}},
      {"onVxPostProcCompleted",
       [&](int32_t*) { return lp->onVxPostProcCompleted(s.postProcResult); },
       {}},
      {"onVxPostProcStatus", [&](int32_t*) { return lp->onVxPostProcStatus(s.values[1]); }, {}},
      {"onVxPostCamData",
       [&](int32_t*) { return lp->onVxPostCamData(s.values[2], s.texts[1]); },
       {}},
      {"onVxLivePhotoCompleted",
       [&](int32_t*) { return lp->onVxLivePhotoCompleted(s.livePhotoResult); },
       {}},
      {"onVxLivePhotoInit", [&](int32_t*) { return lp->onVxLivePhotoInit(s.bufferInfo); }, {}},
      {"onVxLivePhotoAlgoTagResult",
       [&](int32_t*) { return lp->onVxLivePhotoAlgoTagResult(s.tagResult); },
       {}},
      {"onVxLivePhotoFlush", [&](int32_t*) { return lp->onVxLivePhotoFlush(s.values[3]); }, {}},
      {"onVxWaterMarkAddResult",
       [&](int32_t*) { return lp->onVxWaterMarkAddResult(s.texts[2], s.values[4]); },
       {}},
      {"onRegisterSystemStatusCb", [&](int32_t* r) { return lp->onRegisterSystemStatusCb(r); },
       212},
      {"onUnRegisterSystemStatusCb", [&](int32_t* r) { return lp->onUnRegisterSystemStatusCb(r); },
       213},
      {"onGetSystemStatusCb", [&](int32_t*) { return lp->onGetSystemStatusCb(&systemStatus); }, {}},
      {"onRegisterSpoolingCaptureTaskCb",
       [&](int32_t* r) { return lp->onRegisterSpoolingCaptureTaskCb(s.keyValues, r); }, 215},
      {"onUnRegisterSpoolingCaptureTaskCb",
       [&](int32_t* r) { return lp->onUnRegisterSpoolingCaptureTaskCb(r); }, 216},
      {"onStartSpoolingCaptureTaskCb",
       [&](int32_t* r) { return lp->onStartSpoolingCaptureTaskCb(s.otherKeyValues, r); }, 217},
      {"onUpdateSpoolingCaptureRunningStatusCb",
       [&](int32_t*) { return lp->onUpdateSpoolingCaptureRunningStatusCb(s.values[5]); },
       {}},
      {"NotifyBannerStatus", [&](int32_t*) { return bp->NotifyBannerStatus(s.bannerStatus); }, {}},
      {"RegisterAsset", [&](int32_t*) { return bp->RegisterAsset(s.asset); }, {}},
  };

  int failures = 0;
  // Counts a failure and lets the loop go on, so one run reports every callback that went wrong.
  auto failed = [&failures](const char* method, const std::string& what) {
    std::fprintf(stderr, "listeners: %s: %s\n", method, what.c_str());
    ++failures;
  };
  for (const Call& c : calls) {
    // Without this, the name left by the previous call would remain, and a call that reached
    // nothing would be reported as having reached that method.
    reached.method.clear();
    // None of the expected results is -1, so a result that was never written back is seen as
    // wrong.
    int32_t result = -1;
    const ScopedAStatus status = c.call(&result);
    // The three checks go from the most basic to the most specific, and the first that fails is
    // the only one reported for a row. Differing arguments show up here, as the error made by
    // note.
    if (!status.isOk()) {
      failed(c.method, status.getDescription());
    } else if (reached.method != c.method) {
      // Names the method that was reached instead, which points to a mixed-up transaction code:
      // the call succeeded, but in another callback.
      failed(c.method, "reached " + (reached.method.empty() ? "nothing" : reached.method));
    } else if (c.result && result != *c.result) {
      failed(c.method, "result " + std::to_string(result));
    }
  }
  // The table compares only integer results, so the vector is checked here, after its call has
  // run. It must now hold the three entries of the answer in place of the two it started with.
  if (systemStatus != sent.systemStatus) {
    failed("onGetSystemStatusCb",
           "the out vector came back as " + std::to_string(systemStatus.size()) + " other entries");
  }

  if (failures != 0) return 1;
  std::puts("listeners: all twenty callbacks reached the implementations with their arguments");
  return 0;
}
