// The camera configuration server: its constants, transaction handler, proxy, stub and default
// implementation. Its hash and default-implementation slot are defined with the
// library's load-time work in Library.cpp.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>

#include <iterator>

#include "InterfaceFrame.h"
#include "ProxyCall.h"
#include "StubDispatch.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {
namespace {

// Carries the calls of IVxCamCfgSvr across Binder in both directions. On the client side, a proxy
// method pairs its code from this list with a pointer to the interface method and gives both, with
// the arguments, to one shared helper. On the server side, the transaction handler looks the
// incoming code up in a table kept in code order, whose dispatchers lead to the implementation.
// The class handle that fromBinder and createBinder use is null until the define function has run
// at load, so that step comes first.
constexpr transaction_code_t kProcessFDRequest = 1;
// These numbers are what travels between the processes, so client and server must agree on them.
// Renumbering a method would make a peer that is already built reach a different one. A new method
// takes the next free number, 16, and a row at the end of kMethods.
constexpr transaction_code_t kCheckIdentifyCode = 2;
constexpr transaction_code_t kPreLaunch = 3;
constexpr transaction_code_t kRegisterListener = 4;
// An integer array of 4096 values or more (16 * 1024 / 4 bytes) is read on the stub side into a
// vector that is kept for later calls. An implementation that needs the values after it has
// returned must copy them, since the same memory may then hold another call's array.
constexpr transaction_code_t kSendBlockParam = 5;
constexpr transaction_code_t kSendCommand = 6;
constexpr transaction_code_t kSendStringCommand = 7;
constexpr transaction_code_t kUnregisterListener = 8;
constexpr transaction_code_t kInitLivePhotoParameter = 9;
constexpr transaction_code_t kProcessLivePhotoRequest = 10;
constexpr transaction_code_t kFlushLivePhotoSession = 11;
constexpr transaction_code_t kProcessLivePhotoGetTag = 12;
constexpr transaction_code_t kSendFileDescriptor = 13;
constexpr transaction_code_t kRegisterBannerListener = 14;
// Must stay the highest code, because the static_assert below uses it as the number of methods.
// When a method is appended, the assert has to name the new constant instead.
constexpr transaction_code_t kUnRegisterBannerListener = 15;

// The null is a constant initializer, in place before any load-time code runs, so it cannot wipe
// out a handle that another file's load-time code has already caused to be set. After load it is
// only read, which is why no lock guards it.
AIBinder_Class* interfaceClass = nullptr;  // set once at load

// The methods in code order: the first row is code 1.
const internal::MethodRow<IVxCamCfgSvr> kMethods[] = {
    {{"ProcessFDRequest", "request result"}, internal::dispatcher<&IVxCamCfgSvr::ProcessFDRequest>},
    {{"checkIdentifyCode", "result"}, internal::dispatcher<&IVxCamCfgSvr::checkIdentifyCode>},
    {{"preLaunch", "value"}, internal::dispatcher<&IVxCamCfgSvr::preLaunch>},
    {{"registerListener", "listener value"}, internal::dispatcher<&IVxCamCfgSvr::registerListener>},
    {{"sendBlockParam", "value1 value2 values result"},
     internal::dispatcher<&IVxCamCfgSvr::sendBlockParam>},
    {{"sendCommand", "value1 value2 value3 result"},
     internal::dispatcher<&IVxCamCfgSvr::sendCommand>},
    {{"sendStringCommand", "text1 text2 text3 result"},
     internal::dispatcher<&IVxCamCfgSvr::sendStringCommand>},
    {{"unregisterListener", "listener"}, internal::dispatcher<&IVxCamCfgSvr::unregisterListener>},
    {{"initLivePhotoParameter", "result"},
     internal::dispatcher<&IVxCamCfgSvr::initLivePhotoParameter>},
    {{"ProcessLivePhotoRequest", "request result"},
     internal::dispatcher<&IVxCamCfgSvr::ProcessLivePhotoRequest>},
    {{"FlushLivePhotoSession", "result"},
     internal::dispatcher<&IVxCamCfgSvr::FlushLivePhotoSession>},
    {{"ProcessLivePhotoGetTag", "request result"},
     internal::dispatcher<&IVxCamCfgSvr::ProcessLivePhotoGetTag>},
    {{"sendFileDescriptor", "text1 waterMarks text2 handle result"},
     internal::dispatcher<&IVxCamCfgSvr::sendFileDescriptor>},
    {{"RegisterBannerListener", "listener"},
     internal::dispatcher<&IVxCamCfgSvr::RegisterBannerListener>},
    {{"UnRegisterBannerListener", ""},
     internal::dispatcher<&IVxCamCfgSvr::UnRegisterBannerListener>},
};

// Catches a missing or extra row but not a wrong order. With 15 rows and a last code of 15 it
// passes, and it would still pass if rows 9 and 11 were swapped, although code 9 would then reach
// FlushLivePhotoSession.
static_assert(std::size(kMethods) == kUnRegisterBannerListener, "one row per method code");

}  // namespace

// The entry point for incoming calls, registered with the class below. Several binder threads may
// be in it at once; it needs no lock of its own because kMethods is constant.
static binder_status_t _aidl_vendor_tarvic_hardware_camera_cfgsvr_IVxCamCfgSvr_onTransact(
    AIBinder* binder, transaction_code_t code, const AParcel* in, AParcel* out) {
  return internal::onTransact<IVxCamCfgSvr>(binder, code, in, out, kMethods);
}

// Has to run before a binder is wrapped or created here, as both read the handle it stores. A
// second run would replace the handle while binders made earlier still carry the first one.
void internal::defineVxCamCfgSvrClass() {
  interfaceClass = internal::defineInterfaceClass(
      IVxCamCfgSvr::descriptor, _aidl_vendor_tarvic_hardware_camera_cfgsvr_IVxCamCfgSvr_onTransact);
}

// Gives the names belonging to a code, from the same table that dispatches it, so the two cannot
// drift apart. Code 4, for example, is the fourth row: "registerListener" with the arguments
// "listener value". The pointer leads into static storage, so the caller must not free it or use
// it after the library is unloaded.
const internal::MethodName* internal::vxCamCfgSvrMethod(transaction_code_t code) {
  const internal::MethodRow<IVxCamCfgSvr>* row = internal::findRow(kMethods, code);
  // A code without a row, such as 16, gives null, and the test has to come before the member
  // access.
  return row != nullptr ? &row->names : nullptr;
}

// --- interface --------------------------------------------------------------------

const char* IVxCamCfgSvr::descriptor = "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr";

// Defaulted here instead of in the class, so the code is generated in this file and not in each
// one that includes the header.
IVxCamCfgSvr::IVxCamCfgSvr() = default;
IVxCamCfgSvr::~IVxCamCfgSvr() = default;

// Names the proxy class as a template argument because the helper is shared with the listener
// interface and cannot know which proxy to build.
std::shared_ptr<IVxCamCfgSvr> IVxCamCfgSvr::fromBinder(const ::ndk::SpAIBinder& binder) {
  return internal::fromBinder<IVxCamCfgSvr, BpVxCamCfgSvr>(binder, interfaceClass);
}
binder_status_t IVxCamCfgSvr::writeToParcel(AParcel* parcel,
                                            const std::shared_ptr<IVxCamCfgSvr>& instance) {
  return internal::writeInterface(parcel, instance);
}
// Static, since there is no object yet to call it on; the result goes out through instance.
binder_status_t IVxCamCfgSvr::readFromParcel(const AParcel* parcel,
                                             std::shared_ptr<IVxCamCfgSvr>* instance) {
  return internal::readInterface(parcel, instance);
}
// The slot belongs to the interface type, not to one proxy, so what is set here concerns every
// user of the interface in the process.
bool IVxCamCfgSvr::setDefaultImpl(const std::shared_ptr<IVxCamCfgSvr>& impl) {
  return internal::setDefaultImpl(impl);
}
// Returns a reference to the slot itself and takes no share in the object. A caller that wants to
// hold on to the implementation copies the shared_ptr, and has to allow for an empty one.
const std::shared_ptr<IVxCamCfgSvr>& IVxCamCfgSvr::getDefaultImpl() { return default_impl; }

// --- proxy ------------------------------------------------------------------------

BpVxCamCfgSvr::BpVxCamCfgSvr(const ::ndk::SpAIBinder& binder) : BpCInterface(binder) {}
BpVxCamCfgSvr::~BpVxCamCfgSvr() = default;

::ndk::ScopedAStatus BpVxCamCfgSvr::ProcessFDRequest(const VxFDRequest& request, int32_t* result) {
  // The pointer names the interface's method, not the proxy's, so it can be applied to any
  // implementation. The code is a plain number that the compiler cannot check against it:
  // kInitLivePhotoParameter with FlushLivePhotoSession would compile, as both take just a result
  // pointer.
  return internal::proxyCall(remote, kProcessFDRequest, &IVxCamCfgSvr::ProcessFDRequest, request,
                             result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::checkIdentifyCode(int32_t* result) {
  return internal::proxyCall(remote, kCheckIdentifyCode, &IVxCamCfgSvr::checkIdentifyCode, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::preLaunch(int32_t value) {
  return internal::proxyCall(remote, kPreLaunch, &IVxCamCfgSvr::preLaunch, value);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::registerListener(
    const std::shared_ptr<IVxCamCfgSvrListener>& listener, int32_t value) {
  // The listener makes traffic flow the other way later: the server calls it through the
  // listener's own proxy, so a client in another process needs binder threads running to receive
  // those calls.
  return internal::proxyCall(remote, kRegisterListener, &IVxCamCfgSvr::registerListener, listener,
                             value);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::sendBlockParam(int32_t value1, int32_t value2,
                                                   const std::vector<int32_t>& values,
                                                   int32_t* result) {
  return internal::proxyCall(remote, kSendBlockParam, &IVxCamCfgSvr::sendBlockParam, value1, value2,
                             values, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                                int32_t* result) {
  // The three integers have the same type, so a changed order would compile and reach the server
  // as different values. They must follow the declaration.
  return internal::proxyCall(remote, kSendCommand, &IVxCamCfgSvr::sendCommand, value1, value2,
                             value3, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::sendStringCommand(const std::string& text1,
                                                      const std::string& text2,
                                                      const std::string& text3, int32_t* result) {
  return internal::proxyCall(remote, kSendStringCommand, &IVxCamCfgSvr::sendStringCommand, text1,
                             text2, text3, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::unregisterListener(
    const std::shared_ptr<IVxCamCfgSvrListener>& listener) {
  // Names the listener to remove, unlike UnRegisterBannerListener, which passes no argument at
  // all.
  return internal::proxyCall(remote, kUnregisterListener, &IVxCamCfgSvr::unregisterListener,
                             listener);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::initLivePhotoParameter(int32_t* result) {
  return internal::proxyCall(remote, kInitLivePhotoParameter, &IVxCamCfgSvr::initLivePhotoParameter,
                             result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::ProcessLivePhotoRequest(const VxLivePhotoRequest& request,
                                                            int32_t* result) {
  return internal::proxyCall(remote, kProcessLivePhotoRequest,
                             &IVxCamCfgSvr::ProcessLivePhotoRequest, request, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::FlushLivePhotoSession(int32_t* result) {
  return internal::proxyCall(remote, kFlushLivePhotoSession, &IVxCamCfgSvr::FlushLivePhotoSession,
                             result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::ProcessLivePhotoGetTag(const VxLivePhotoGetTag& request,
                                                           int32_t* result) {
  return internal::proxyCall(remote, kProcessLivePhotoGetTag, &IVxCamCfgSvr::ProcessLivePhotoGetTag,
                             request, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::sendFileDescriptor(
    const std::string& text1, const std::vector<WaterMarkFileDescriptor>& waterMarks,
    const std::string& text2, const ::aidl::android::hardware::common::NativeHandle& handle,
    int32_t* result) {
  // The water marks and the handle are passed by const reference, so nothing is moved out of them,
  // and the caller still owns its descriptors after the call.
  return internal::proxyCall(remote, kSendFileDescriptor, &IVxCamCfgSvr::sendFileDescriptor, text1,
                             waterMarks, text2, handle, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::RegisterBannerListener(
    const std::shared_ptr<IRegistryBannerListener>& listener) {
  return internal::proxyCall(remote, kRegisterBannerListener, &IVxCamCfgSvr::RegisterBannerListener,
                             listener);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::UnRegisterBannerListener() {
  return internal::proxyCall(remote, kUnRegisterBannerListener,
                             &IVxCamCfgSvr::UnRegisterBannerListener);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::getInterfaceVersion(int32_t* result) {
  // Version and hash have no constant in the list above and no row in kMethods; they go through
  // helpers of their own.
  return internal::cachedVersionQuery<IVxCamCfgSvr>(remote, &cachedVersion, result);
}
::ndk::ScopedAStatus BpVxCamCfgSvr::getInterfaceHash(std::string* result) {
  // The hash comes with a mutex, because two threads using one proxy could otherwise read and
  // assign the cached string at the same time. The version is a single number and is passed
  // without one.
  return internal::cachedHashQuery<IVxCamCfgSvr>(remote, &cachedHashMutex, &cachedHash, result);
}

// --- stub -------------------------------------------------------------------------

BnVxCamCfgSvr::BnVxCamCfgSvr() = default;
BnVxCamCfgSvr::~BnVxCamCfgSvr() = default;

::ndk::ScopedAStatus BnVxCamCfgSvr::getInterfaceVersion(int32_t* result) {
  *result = IVxCamCfgSvr::version;
  // Answers with the version this library was built with. A proxy asks its peer instead, so the
  // two sides can report different numbers.
  return ::ndk::ScopedAStatus::ok();
}
::ndk::ScopedAStatus BnVxCamCfgSvr::getInterfaceHash(std::string* result) {
  *result = IVxCamCfgSvr::hash;
  return ::ndk::ScopedAStatus::ok();
}
::ndk::SpAIBinder BnVxCamCfgSvr::createBinder() {
  // The NDK's asBinder calls this when the object has no live binder yet. The class handle must be
  // set by then.
  return internal::createBinder<IVxCamCfgSvr>(interfaceClass, this);
}

// --- default implementation -------------------------------------------------------

::ndk::ScopedAStatus IVxCamCfgSvrDefault::ProcessFDRequest(const VxFDRequest& /*request*/,
                                                           int32_t* /*result*/) {
  // result stays unwritten here and in the other calls below, so a caller must check the status
  // before reading it. A class derived from this one need override only the methods it supports.
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::checkIdentifyCode(int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::preLaunch(int32_t /*value*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::registerListener(
    const std::shared_ptr<IVxCamCfgSvrListener>& /*listener*/, int32_t /*value*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::sendBlockParam(int32_t /*value1*/, int32_t /*value2*/,
                                                         const std::vector<int32_t>& /*values*/,
                                                         int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::sendCommand(int32_t /*value1*/, int32_t /*value2*/,
                                                      int32_t /*value3*/, int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::sendStringCommand(const std::string& /*text1*/,
                                                            const std::string& /*text2*/,
                                                            const std::string& /*text3*/,
                                                            int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::unregisterListener(
    const std::shared_ptr<IVxCamCfgSvrListener>& /*listener*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::initLivePhotoParameter(int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::ProcessLivePhotoRequest(
    const VxLivePhotoRequest& /*request*/, int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::FlushLivePhotoSession(int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::ProcessLivePhotoGetTag(
    const VxLivePhotoGetTag& /*request*/, int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::sendFileDescriptor(
    const std::string& /*text1*/, const std::vector<WaterMarkFileDescriptor>& /*waterMarks*/,
    const std::string& /*text2*/, const ::aidl::android::hardware::common::NativeHandle& /*handle*/,
    int32_t* /*result*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::RegisterBannerListener(
    const std::shared_ptr<IRegistryBannerListener>& /*listener*/) {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::UnRegisterBannerListener() {
  return internal::unknownTransaction();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::getInterfaceVersion(int32_t* result) {
  *result = 0;
  // Unlike the calls above, the version and hash queries succeed, with 0 and an empty string as
  // their values.
  return ::ndk::ScopedAStatus::ok();
}
::ndk::ScopedAStatus IVxCamCfgSvrDefault::getInterfaceHash(std::string* result) {
  result->clear();
  return ::ndk::ScopedAStatus::ok();
}
::ndk::SpAIBinder IVxCamCfgSvrDefault::asBinder() { return ::ndk::SpAIBinder(); }
// Goes with the empty binder that asBinder returns: this object lives in the calling process and
// has no binder of its own.
bool IVxCamCfgSvrDefault::isRemote() { return false; }

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
