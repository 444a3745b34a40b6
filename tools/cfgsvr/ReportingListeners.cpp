/*
 * Turns incoming listener callbacks into a callback name plus a JSON object keyed by parameter
 * name, and hands both to the report function given at construction. Arguments are converted
 * first, then the report runs on the delivering thread, and only then does the OK status go back,
 * so a slow report delays the answer. Nothing here takes a lock, so a report shared between
 * threads or between the two listeners must do its own locking. callbackLine is the separate last
 * step that a report can use to turn such a pair into text.
 */
#include "ReportingListeners.h"

namespace cfgsvr_tool {

// The report gets a reference to arguments, which ends with this call, so a report that keeps the
// JSON for later must copy it. report_ must hold a callable: calling an empty std::function
// throws.
ndk::ScopedAStatus ReportingListener::reported(const char* name, Json arguments) {
  report_(name, arguments);
  return ndk::ScopedAStatus::ok();
}

ndk::ScopedAStatus ReportingListener::onVxImageStreamCompleted(
    const std::vector<cfgsvr::ImageStream>& streams) {
  // The doubled braces make an object, {"streams": [...]}. With single braces the JSON library
  // would build the two-element array ["streams", [...]], and the parameter name would no longer
  // be a key.
  return reported("onVxImageStreamCompleted", {{"streams", toJson(streams)}});
}
ndk::ScopedAStatus ReportingListener::onVxMMPostProcCompleted(
    const std::vector<cfgsvr::VxPostProcResult>& postProcResults) {
  return reported("onVxMMPostProcCompleted", {{"postProcResults", toJson(postProcResults)}});
}
ndk::ScopedAStatus ReportingListener::onVxPostQlumeReportData(int32_t value,
                                                              const std::string& text) {
  return reported("onVxPostQlumeReportData", {{"value", value}, {"text", text}});
}
ndk::ScopedAStatus ReportingListener::onVxPostProcCompleted(
    const cfgsvr::VxPostProcResult& postProcResult) {
  return reported("onVxPostProcCompleted", {{"postProcResult", toJson(postProcResult)}});
}
ndk::ScopedAStatus ReportingListener::onVxPostProcStatus(int32_t status) {
  return reported("onVxPostProcStatus", {{"status", status}});
}
ndk::ScopedAStatus ReportingListener::onVxPostCamData(int32_t value, const std::string& text) {
  return reported("onVxPostCamData", {{"value", value}, {"text", text}});
}
ndk::ScopedAStatus ReportingListener::onVxLivePhotoCompleted(
    const cfgsvr::VxLivePhotoResult& livePhotoResult) {
  // Any descriptor in the record appears in the JSON as a number and a size only. The JSON does
  // not keep it open, so a report cannot count on using that number after the callback.
  return reported("onVxLivePhotoCompleted", {{"livePhotoResult", toJson(livePhotoResult)}});
}
ndk::ScopedAStatus ReportingListener::onVxLivePhotoInit(const cfgsvr::ImageBufferInfo& bufferInfo) {
  return reported("onVxLivePhotoInit", {{"bufferInfo", toJson(bufferInfo)}});
}
ndk::ScopedAStatus ReportingListener::onVxLivePhotoAlgoTagResult(
    const cfgsvr::VxLivePhotoGetTagResult& tagResult) {
  return reported("onVxLivePhotoAlgoTagResult", {{"tagResult", toJson(tagResult)}});
}
ndk::ScopedAStatus ReportingListener::onVxLivePhotoFlush(int32_t value) {
  return reported("onVxLivePhotoFlush", {{"value", value}});
}
ndk::ScopedAStatus ReportingListener::onVxWaterMarkAddResult(const std::string& text,
                                                             int32_t value) {
  return reported("onVxWaterMarkAddResult", {{"text", text}, {"value", value}});
}
// result must point to valid storage, and it is set before the report runs.
ndk::ScopedAStatus ReportingListener::onRegisterSystemStatusCb(int32_t* result) {
  *result = 0;
  // An explicit empty object, since plain {} would give the report a JSON null.
  return reported("onRegisterSystemStatusCb", Json::object());
}
ndk::ScopedAStatus ReportingListener::onUnRegisterSystemStatusCb(int32_t* result) {
  *result = 0;
  return reported("onUnRegisterSystemStatusCb", Json::object());
}
// The output vector is left as it was passed in, with no entries added.
ndk::ScopedAStatus ReportingListener::onGetSystemStatusCb(
    std::vector<cfgsvr::StringKeyValue>* /*systemStatus*/) {
  return reported("onGetSystemStatusCb", Json::object());
}
ndk::ScopedAStatus ReportingListener::onRegisterSpoolingCaptureTaskCb(
    const std::vector<cfgsvr::StringKeyValue>& keyValues, int32_t* result) {
  *result = 0;
  return reported("onRegisterSpoolingCaptureTaskCb", {{"keyValues", toJson(keyValues)}});
}
ndk::ScopedAStatus ReportingListener::onUnRegisterSpoolingCaptureTaskCb(int32_t* result) {
  *result = 0;
  return reported("onUnRegisterSpoolingCaptureTaskCb", Json::object());
}
ndk::ScopedAStatus ReportingListener::onStartSpoolingCaptureTaskCb(
    const std::vector<cfgsvr::StringKeyValue>& keyValues, int32_t* result) {
  *result = 0;
  return reported("onStartSpoolingCaptureTaskCb", {{"keyValues", toJson(keyValues)}});
}
ndk::ScopedAStatus ReportingListener::onUpdateSpoolingCaptureRunningStatusCb(int32_t status) {
  return reported("onUpdateSpoolingCaptureRunningStatusCb", {{"status", status}});
}

ndk::ScopedAStatus ReportingBannerListener::NotifyBannerStatus(cfgsvr::BannerStatus status) {
  // toJson has no branch for an enum, so the status goes in as the text toString gives.
  report_("NotifyBannerStatus", {{"status", toString(status)}});
  return ndk::ScopedAStatus::ok();
}
ndk::ScopedAStatus ReportingBannerListener::RegisterAsset(const cfgsvr::AssetInfo& asset) {
  report_("RegisterAsset", {{"asset", toJson(asset)}});
  return ndk::ScopedAStatus::ok();
}

// Keys come out in insertion order because Json is an ordered type: {"value": 3, "text": "a"} for
// onVxPostCamData gives onVxPostCamData(value=3, text="a"). An empty object gives just name().
std::string callbackLine(const std::string& callback, const Json& arguments) {
  std::string text;
  for (const auto& [key, value] : arguments.items()) {
    text += (text.empty() ? "" : ", ") + key + "=" + value.dump();
  }
  return callback + "(" + text + ")";
}

}  // namespace cfgsvr_tool
