// Every method answers OK and leaves its result at what the stub gave it.
#include "AcceptingImplementations.h"

namespace cfgsvr_fuzz {
namespace {

// Builds a new status for each call: ScopedAStatus is move-only and owns its AStatus, so one
// shared object could not be handed out by every method.
ndk::ScopedAStatus ok() { return ndk::ScopedAStatus::ok(); }

}  // namespace

// --- server -----------------------------------------------------------------------

ndk::ScopedAStatus AcceptingServer::ProcessFDRequest(const cfgsvr::VxFDRequest&, int32_t*) {
  // The request is not touched, so a descriptor inside its handle still belongs to whoever built
  // the request.
  return ok();
}
ndk::ScopedAStatus AcceptingServer::checkIdentifyCode(int32_t*) { return ok(); }
ndk::ScopedAStatus AcceptingServer::preLaunch(int32_t) { return ok(); }
// The listener is not stored, so no reference to it outlasts the call; a stored copy of a
// long-lived listener would show up in LeakCheck::verify as a raised strong count. A null listener
// gets OK too, because the pointer is never used.
ndk::ScopedAStatus AcceptingServer::registerListener(
    const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&, int32_t) {
  return ok();
}
ndk::ScopedAStatus AcceptingServer::sendBlockParam(int32_t, int32_t, const std::vector<int32_t>&,
                                                   int32_t*) {
  return ok();
}
// CallingBackServer does not override this one, so a sendCommand to that server ends here as well.
ndk::ScopedAStatus AcceptingServer::sendCommand(int32_t, int32_t, int32_t, int32_t*) {
  return ok();
}
ndk::ScopedAStatus AcceptingServer::sendStringCommand(const std::string&, const std::string&,
                                                      const std::string&, int32_t*) {
  return ok();
}
// There is no list of listeners to search, so a listener that was never registered, or was already
// removed, gets the same OK.
ndk::ScopedAStatus AcceptingServer::unregisterListener(
    const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&) {
  return ok();
}
ndk::ScopedAStatus AcceptingServer::initLivePhotoParameter(int32_t*) { return ok(); }
ndk::ScopedAStatus AcceptingServer::ProcessLivePhotoRequest(const cfgsvr::VxLivePhotoRequest&,
                                                            int32_t*) {
  return ok();
}
// No live photo state exists in this class, so a flush is accepted before initLivePhotoParameter,
// after it, or twice in a row.
ndk::ScopedAStatus AcceptingServer::FlushLivePhotoSession(int32_t*) { return ok(); }
ndk::ScopedAStatus AcceptingServer::ProcessLivePhotoGetTag(const cfgsvr::VxLivePhotoGetTag&,
                                                           int32_t*) {
  return ok();
}
// The watermark descriptors and the handle come by const reference and are neither duplicated nor
// closed here, which leaves the descriptor count as it was.
ndk::ScopedAStatus AcceptingServer::sendFileDescriptor(
    const std::string&, const std::vector<cfgsvr::WaterMarkFileDescriptor>&, const std::string&,
    const ::aidl::android::hardware::common::NativeHandle&, int32_t*) {
  return ok();
}
ndk::ScopedAStatus AcceptingServer::RegisterBannerListener(
    const std::shared_ptr<cfgsvr::IRegistryBannerListener>&) {
  return ok();
}
// Has nothing to drop, since RegisterBannerListener keeps nothing; that also makes it valid as the
// first call of a session.
ndk::ScopedAStatus AcceptingServer::UnRegisterBannerListener() { return ok(); }

// --- listener ---------------------------------------------------------------------

ndk::ScopedAStatus AcceptingListener::onVxImageStreamCompleted(
    const std::vector<cfgsvr::ImageStream>&) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onVxMMPostProcCompleted(
    const std::vector<cfgsvr::VxPostProcResult>&) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onVxPostQlumeReportData(int32_t, const std::string&) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onVxPostProcCompleted(const cfgsvr::VxPostProcResult&) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onVxPostProcStatus(int32_t) { return ok(); }
// CallingBackServer calls this while the peer's registerListener is still open:
// registerListener(listener, 7) leads to onVxPostCamData(7, "registered"). Returning at once lets
// the outer call go on.
ndk::ScopedAStatus AcceptingListener::onVxPostCamData(int32_t, const std::string&) { return ok(); }
ndk::ScopedAStatus AcceptingListener::onVxLivePhotoCompleted(const cfgsvr::VxLivePhotoResult&) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onVxLivePhotoInit(const cfgsvr::ImageBufferInfo&) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onVxLivePhotoAlgoTagResult(
    const cfgsvr::VxLivePhotoGetTagResult&) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onVxLivePhotoFlush(int32_t) { return ok(); }
ndk::ScopedAStatus AcceptingListener::onVxWaterMarkAddResult(const std::string&, int32_t) {
  return ok();
}
// The second nested call of CallingBackServer::registerListener. A direct caller that preset its
// result to 0 finds 0 afterwards, because the pointer is never written through.
ndk::ScopedAStatus AcceptingListener::onRegisterSystemStatusCb(int32_t*) { return ok(); }
ndk::ScopedAStatus AcceptingListener::onUnRegisterSystemStatusCb(int32_t*) { return ok(); }
// Neither clears nor resizes the vector: one that arrives with three entries is handed back with
// the same three.
ndk::ScopedAStatus AcceptingListener::onGetSystemStatusCb(std::vector<cfgsvr::StringKeyValue>*) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onRegisterSpoolingCaptureTaskCb(
    const std::vector<cfgsvr::StringKeyValue>&, int32_t*) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onUnRegisterSpoolingCaptureTaskCb(int32_t*) { return ok(); }
ndk::ScopedAStatus AcceptingListener::onStartSpoolingCaptureTaskCb(
    const std::vector<cfgsvr::StringKeyValue>&, int32_t*) {
  return ok();
}
ndk::ScopedAStatus AcceptingListener::onUpdateSpoolingCaptureRunningStatusCb(int32_t) {
  return ok();
}

// --- banner listener --------------------------------------------------------------

ndk::ScopedAStatus AcceptingBannerListener::NotifyBannerStatus(cfgsvr::BannerStatus) {
  return ok();
}
// The asset is not copied, so a later call cannot depend on an earlier one.
ndk::ScopedAStatus AcceptingBannerListener::RegisterAsset(const cfgsvr::AssetInfo&) { return ok(); }

}  // namespace cfgsvr_fuzz
