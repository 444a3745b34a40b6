// The camera configuration listener: its constants, transaction handler, proxy, stub and default
// implementation. Its hash and default-implementation slot are defined with the
// library's load-time work in Library.cpp.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>

#include <iterator>

#include "InterfaceFrame.h"
#include "ProxyCall.h"
#include "StubDispatch.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

// Carries callbacks from the configuration server back to whoever registered a listener, so the
// usual roles are reversed: the server holds the proxy and the client implements the stub. An
// outgoing callback is sent under one of these codes; on arrival the handler finds the table row
// for that code, and its dispatcher unpacks the arguments for the implementation. Most callbacks
// only report something, while those that fill an output pointer also bring an answer back. The
// define function must run at load before any listener is wrapped or turned into a binder.
constexpr transaction_code_t kOnVxImageStreamCompleted = 1;
// Codes 2 and 4 have similar names but different payloads: this one carries a list of
// VxPostProcResult, code 4 a single one. Mixing them up would make the receiver read the parcel in
// the wrong layout.
constexpr transaction_code_t kOnVxMMPostProcCompleted = 2;
constexpr transaction_code_t kOnVxPostQlumeReportData = 3;
constexpr transaction_code_t kOnVxPostProcCompleted = 4;
constexpr transaction_code_t kOnVxPostProcStatus = 5;
constexpr transaction_code_t kOnVxPostCamData = 6;
constexpr transaction_code_t kOnVxLivePhotoCompleted = 7;
constexpr transaction_code_t kOnVxLivePhotoInit = 8;
constexpr transaction_code_t kOnVxLivePhotoAlgoTagResult = 9;
constexpr transaction_code_t kOnVxLivePhotoFlush = 10;
constexpr transaction_code_t kOnVxWaterMarkAddResult = 11;
// From here to code 17 the callbacks bring something back from the listener, a result number or,
// for code 14, a list. Code 18 is a plain report again.
constexpr transaction_code_t kOnRegisterSystemStatusCb = 12;
constexpr transaction_code_t kOnUnRegisterSystemStatusCb = 13;
constexpr transaction_code_t kOnGetSystemStatusCb = 14;
constexpr transaction_code_t kOnRegisterSpoolingCaptureTaskCb = 15;
constexpr transaction_code_t kOnUnRegisterSpoolingCaptureTaskCb = 16;
constexpr transaction_code_t kOnStartSpoolingCaptureTaskCb = 17;
// The highest code, and so the expected length of kMethods. A callback added later takes 19, and
// the static_assert must then name its constant.
constexpr transaction_code_t kOnUpdateSpoolingCaptureRunningStatusCb = 18;

// The server's file has a variable of the same name. The unnamed namespace keeps them apart, so
// each interface has its own handle, and both define functions have to run.
AIBinder_Class* interfaceClass = nullptr;  // set once at load

// The methods in code order: the first row is code 1.
const internal::MethodRow<IVxCamCfgSvrListener> kMethods[] = {
    {{"onVxImageStreamCompleted", "streams"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxImageStreamCompleted>},
    {{"onVxMMPostProcCompleted", "postProcResults"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxMMPostProcCompleted>},
    {{"onVxPostQlumeReportData", "value text"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxPostQlumeReportData>},
    {{"onVxPostProcCompleted", "postProcResult"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxPostProcCompleted>},
    {{"onVxPostProcStatus", "status"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxPostProcStatus>},
    {{"onVxPostCamData", "value text"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxPostCamData>},
    {{"onVxLivePhotoCompleted", "livePhotoResult"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxLivePhotoCompleted>},
    {{"onVxLivePhotoInit", "bufferInfo"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxLivePhotoInit>},
    {{"onVxLivePhotoAlgoTagResult", "tagResult"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxLivePhotoAlgoTagResult>},
    {{"onVxLivePhotoFlush", "value"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxLivePhotoFlush>},
    {{"onVxWaterMarkAddResult", "text value"},
     internal::dispatcher<&IVxCamCfgSvrListener::onVxWaterMarkAddResult>},
    {{"onRegisterSystemStatusCb", "result"},
     internal::dispatcher<&IVxCamCfgSvrListener::onRegisterSystemStatusCb>},
    {{"onUnRegisterSystemStatusCb", "result"},
     internal::dispatcher<&IVxCamCfgSvrListener::onUnRegisterSystemStatusCb>},
    {{"onGetSystemStatusCb", "systemStatus"},
     internal::dispatcher<&IVxCamCfgSvrListener::onGetSystemStatusCb>},
    {{"onRegisterSpoolingCaptureTaskCb", "keyValues result"},
     internal::dispatcher<&IVxCamCfgSvrListener::onRegisterSpoolingCaptureTaskCb>},
    {{"onUnRegisterSpoolingCaptureTaskCb", "result"},
     internal::dispatcher<&IVxCamCfgSvrListener::onUnRegisterSpoolingCaptureTaskCb>},
    {{"onStartSpoolingCaptureTaskCb", "keyValues result"},
     internal::dispatcher<&IVxCamCfgSvrListener::onStartSpoolingCaptureTaskCb>},
    {{"onUpdateSpoolingCaptureRunningStatusCb", "status"},
     internal::dispatcher<&IVxCamCfgSvrListener::onUpdateSpoolingCaptureRunningStatusCb>},
};

// Compares only the count, 18 rows against code 18. The order is up to whoever edits the table:
// swapping the rows for codes 12 and 13 would pass, yet a register call would then arrive as an
// unregister call.
static_assert(std::size(kMethods) == kOnUpdateSpoolingCaptureRunningStatusCb,
              "one row per method code");

}  // namespace

// Runs in the process that implements the listener, on one of its binder threads. Callbacks can
// therefore arrive on a different thread from the one that registered the listener, and an
// implementation has to protect the state it shares.
static binder_status_t _aidl_vendor_tarvic_hardware_camera_cfgsvr_IVxCamCfgSvrListener_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* in, AParcel* out) {
  return internal::onTransact<IVxCamCfgSvrListener>(binder, code, in, out, kMethods);
}

// The qualified name needs an earlier declaration in the internal namespace, so a changed name or
// parameter list here fails to compile until the header matches.
void internal::defineVxCamCfgSvrListenerClass() {
  interfaceClass = internal::defineInterfaceClass(
      IVxCamCfgSvrListener::descriptor,
      _aidl_vendor_tarvic_hardware_camera_cfgsvr_IVxCamCfgSvrListener_onTransact);
}

// Looks up the names for one code without dispatching anything. Code 11 gives
// "onVxWaterMarkAddResult" with the arguments "text value", in the order in which they are passed.
// The returned pointer refers to the constant table and is not the caller's to free.
const internal::MethodName* internal::vxCamCfgSvrListenerMethod(transaction_code_t code) {
  const internal::MethodRow<IVxCamCfgSvrListener>* row = internal::findRow(kMethods, code);
  // Codes above 18 have no row, so callers must be ready for null.
  return row != nullptr ? &row->names : nullptr;
}

// --- interface --------------------------------------------------------------------

const char* IVxCamCfgSvrListener::descriptor =
    "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvrListener";

IVxCamCfgSvrListener::IVxCamCfgSvrListener() = default;
// Defaulted in this file, so users of the header share this one definition.
IVxCamCfgSvrListener::~IVxCamCfgSvrListener() = default;

// Turns a plain binder into a typed listener. It relies on interfaceClass, which is null until the
// define function has run.
std::shared_ptr<IVxCamCfgSvrListener> IVxCamCfgSvrListener::fromBinder(
    const ::ndk::SpAIBinder& binder) {
  return internal::fromBinder<IVxCamCfgSvrListener, BpVxCamCfgSvrListener>(binder, interfaceClass);
}
// The way a listener gets into a call such as registerListener: what crosses the process border is
// its binder, not the object's contents.
binder_status_t IVxCamCfgSvrListener::writeToParcel(
    AParcel* parcel, const std::shared_ptr<IVxCamCfgSvrListener>& instance) {
  return internal::writeInterface(parcel, instance);
}
binder_status_t IVxCamCfgSvrListener::readFromParcel(
    const AParcel* parcel, std::shared_ptr<IVxCamCfgSvrListener>* instance) {
  return internal::readInterface(parcel, instance);
}
// This slot is separate from the server interface's slot, so setting a default for one leaves the
// other as it was.
bool IVxCamCfgSvrListener::setDefaultImpl(const std::shared_ptr<IVxCamCfgSvrListener>& impl) {
  return internal::setDefaultImpl(impl);
}
// The reference follows the slot, not the object now in it; copy the shared_ptr to keep that
// object alive.
const std::shared_ptr<IVxCamCfgSvrListener>& IVxCamCfgSvrListener::getDefaultImpl() {
  return default_impl;
}

// --- proxy ------------------------------------------------------------------------

BpVxCamCfgSvrListener::BpVxCamCfgSvrListener(const ::ndk::SpAIBinder& binder)
    : BpCInterface(binder) {}
BpVxCamCfgSvrListener::~BpVxCamCfgSvrListener() = default;

::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxImageStreamCompleted(
    const std::vector<ImageStream>& streams) {
  // The list is only borrowed for the call. It is const, so the sender can use it again for the
  // next listener.
  return internal::proxyCall(remote, kOnVxImageStreamCompleted,
                             &IVxCamCfgSvrListener::onVxImageStreamCompleted, streams);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxMMPostProcCompleted(
    const std::vector<VxPostProcResult>& postProcResults) {
  return internal::proxyCall(remote, kOnVxMMPostProcCompleted,
                             &IVxCamCfgSvrListener::onVxMMPostProcCompleted, postProcResults);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxPostQlumeReportData(int32_t value,
                                                                    const std::string& text) {
  // Has the same argument types as onVxPostCamData, so the code alone tells the receiver which of
  // the two is meant.
  return internal::proxyCall(remote, kOnVxPostQlumeReportData,
                             &IVxCamCfgSvrListener::onVxPostQlumeReportData, value, text);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxPostProcCompleted(
    const VxPostProcResult& postProcResult) {
  return internal::proxyCall(remote, kOnVxPostProcCompleted,
                             &IVxCamCfgSvrListener::onVxPostProcCompleted, postProcResult);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxPostProcStatus(int32_t status) {
  // A single integer is also all that onVxLivePhotoFlush and
  // onUpdateSpoolingCaptureRunningStatusCb take. A wrong constant in any of the three would go
  // unnoticed by the compiler and deliver the number to another callback.
  return internal::proxyCall(remote, kOnVxPostProcStatus, &IVxCamCfgSvrListener::onVxPostProcStatus,
                             status);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxPostCamData(int32_t value,
                                                            const std::string& text) {
  return internal::proxyCall(remote, kOnVxPostCamData, &IVxCamCfgSvrListener::onVxPostCamData,
                             value, text);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxLivePhotoCompleted(
    const VxLivePhotoResult& livePhotoResult) {
  return internal::proxyCall(remote, kOnVxLivePhotoCompleted,
                             &IVxCamCfgSvrListener::onVxLivePhotoCompleted, livePhotoResult);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxLivePhotoInit(const ImageBufferInfo& bufferInfo) {
  return internal::proxyCall(remote, kOnVxLivePhotoInit, &IVxCamCfgSvrListener::onVxLivePhotoInit,
                             bufferInfo);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxLivePhotoAlgoTagResult(
    const VxLivePhotoGetTagResult& tagResult) {
  // Reports on the tagging that the server offers as ProcessLivePhotoGetTag; the outcome has a
  // parcelable of its own, not the VxLivePhotoResult of code 7.
  return internal::proxyCall(remote, kOnVxLivePhotoAlgoTagResult,
                             &IVxCamCfgSvrListener::onVxLivePhotoAlgoTagResult, tagResult);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxLivePhotoFlush(int32_t value) {
  return internal::proxyCall(remote, kOnVxLivePhotoFlush, &IVxCamCfgSvrListener::onVxLivePhotoFlush,
                             value);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onVxWaterMarkAddResult(const std::string& text,
                                                                   int32_t value) {
  // The text comes first here, the reverse of codes 3 and 6, which send the number first. The
  // order has to match the declaration, as it is also the order in the parcel.
  return internal::proxyCall(remote, kOnVxWaterMarkAddResult,
                             &IVxCamCfgSvrListener::onVxWaterMarkAddResult, text, value);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onRegisterSystemStatusCb(int32_t* result) {
  // The sender waits for the listener's answer, since result is filled from the reply. A slow
  // listener therefore holds up the calling thread.
  return internal::proxyCall(remote, kOnRegisterSystemStatusCb,
                             &IVxCamCfgSvrListener::onRegisterSystemStatusCb, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onUnRegisterSystemStatusCb(int32_t* result) {
  return internal::proxyCall(remote, kOnUnRegisterSystemStatusCb,
                             &IVxCamCfgSvrListener::onUnRegisterSystemStatusCb, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onGetSystemStatusCb(
    std::vector<StringKeyValue>* systemStatus) {
  // The one callback whose answer is a list. The caller provides the vector, and its contents mean
  // something only if the returned status is ok.
  return internal::proxyCall(remote, kOnGetSystemStatusCb,
                             &IVxCamCfgSvrListener::onGetSystemStatusCb, systemStatus);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onRegisterSpoolingCaptureTaskCb(
    const std::vector<StringKeyValue>& keyValues, int32_t* result) {
  // Input comes before the output pointer, as in the other methods that have both. The key and
  // value pairs travel to the listener, and only result comes back.
  return internal::proxyCall(remote, kOnRegisterSpoolingCaptureTaskCb,
                             &IVxCamCfgSvrListener::onRegisterSpoolingCaptureTaskCb, keyValues,
                             result);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onUnRegisterSpoolingCaptureTaskCb(int32_t* result) {
  return internal::proxyCall(remote, kOnUnRegisterSpoolingCaptureTaskCb,
                             &IVxCamCfgSvrListener::onUnRegisterSpoolingCaptureTaskCb, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onStartSpoolingCaptureTaskCb(
    const std::vector<StringKeyValue>& keyValues, int32_t* result) {
  // Same signature as onRegisterSpoolingCaptureTaskCb, so the constant and the method pointer need
  // to be changed together; if only one is changed, the file still compiles.
  return internal::proxyCall(remote, kOnStartSpoolingCaptureTaskCb,
                             &IVxCamCfgSvrListener::onStartSpoolingCaptureTaskCb, keyValues,
                             result);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::onUpdateSpoolingCaptureRunningStatusCb(int32_t status) {
  return internal::proxyCall(remote, kOnUpdateSpoolingCaptureRunningStatusCb,
                             &IVxCamCfgSvrListener::onUpdateSpoolingCaptureRunningStatusCb, status);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::getInterfaceVersion(int32_t* result) {
  // Asks about the listener's side, which may come from a different build than the server that is
  // calling it.
  return internal::cachedVersionQuery<IVxCamCfgSvrListener>(remote, &cachedVersion, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvrListener::getInterfaceHash(std::string* result) {
  // The cached string and its mutex are passed as a pair, so that threads sharing this proxy do
  // not read the hash while another one is storing it.
  return internal::cachedHashQuery<IVxCamCfgSvrListener>(remote, &cachedHashMutex, &cachedHash,
                                                         result);
}

// --- stub -------------------------------------------------------------------------

BnVxCamCfgSvrListener::BnVxCamCfgSvrListener() = default;
BnVxCamCfgSvrListener::~BnVxCamCfgSvrListener() = default;

::ndk::ScopedAStatus BnVxCamCfgSvrListener::getInterfaceVersion(int32_t* result) {
  *result = IVxCamCfgSvrListener::version;
  // Answered from a constant, with no transaction, when the listener lives in the calling process.
  return ::ndk::ScopedAStatus::ok();
}
::ndk::ScopedAStatus BnVxCamCfgSvrListener::getInterfaceHash(std::string* result) {
  *result = IVxCamCfgSvrListener::hash;
  // Copies the interface's hash into the caller's string, so the caller owns the result.
  return ::ndk::ScopedAStatus::ok();
}
::ndk::SpAIBinder BnVxCamCfgSvrListener::createBinder() {
  // Passes the object itself along with the class, which leads incoming transactions back to the
  // handler above. Before the define function has run, the class would be null.
  return internal::createBinder<IVxCamCfgSvrListener>(interfaceClass, this);
}

// --- default implementation -------------------------------------------------------

::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxImageStreamCompleted(
    const std::vector<ImageStream>& /*streams*/) {
  // The fallback for a callback nobody handles. It reports this through the status and ignores its
  // arguments; an implementation can derive from this class and override just the callbacks it
  // wants.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxMMPostProcCompleted(
    const std::vector<VxPostProcResult>& /*postProcResults*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxPostQlumeReportData(
    int32_t /*value*/, const std::string& /*text*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxPostProcCompleted(
    const VxPostProcResult& /*postProcResult*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxPostProcStatus(int32_t /*status*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxPostCamData(int32_t /*value*/,
                                                                  const std::string& /*text*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxLivePhotoCompleted(
    const VxLivePhotoResult& /*livePhotoResult*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxLivePhotoInit(
    const ImageBufferInfo& /*bufferInfo*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxLivePhotoAlgoTagResult(
    const VxLivePhotoGetTagResult& /*tagResult*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxLivePhotoFlush(int32_t /*value*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onVxWaterMarkAddResult(
    const std::string& /*text*/, int32_t /*value*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onRegisterSystemStatusCb(int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onUnRegisterSystemStatusCb(int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onGetSystemStatusCb(
    std::vector<StringKeyValue>* /*systemStatus*/) {
  // The vector is left as the caller passed it, not emptied, so old entries may still be in it
  // when this status comes back.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onRegisterSpoolingCaptureTaskCb(
    const std::vector<StringKeyValue>& /*keyValues*/, int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onUnRegisterSpoolingCaptureTaskCb(
    int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onStartSpoolingCaptureTaskCb(
    const std::vector<StringKeyValue>& /*keyValues*/, int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::onUpdateSpoolingCaptureRunningStatusCb(
    int32_t /*status*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  // Succeeds with 0, so a caller cannot tell from the status alone that it is talking to the
  // default implementation.
  return ::ndk::ScopedAStatus::ok();
}
::ndk::ScopedAStatus IVxCamCfgSvrListenerDefault::getInterfaceHash(std::string* result) {
  // Drops whatever the string held before, so no earlier hash is mistaken for this object's.
  result->clear();
  return ::ndk::ScopedAStatus::ok();
}
::ndk::SpAIBinder IVxCamCfgSvrListenerDefault::asBinder() { return ::ndk::SpAIBinder(); }
// False although asBinder gives an empty binder: there is no peer process behind this object, and
// its calls run directly in the caller's thread.
bool IVxCamCfgSvrListenerDefault::isRemote() { return false; }

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
