// The camera configuration listener: the callbacks through which the server reports
// results and events to a client and asks it for its system status.
#pragma once

#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageStream.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTagResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

// Defines the calls that run from the server back into a client, which passes its implementation
// to IVxCamCfgSvr::registerListener. A client derives from BnVxCamCfgSvrListener, and the server
// reaches it through BpVxCamCfgSvrListener when the two are in different processes. Such calls
// arrive on the client's binder threads, so an implementation must guard state it shares with its
// other threads. The first eleven methods only deliver data; among the later ones are several that
// want an answer through an output pointer. Declaration order sets the transaction codes, so
// additions go after onUpdateSpoolingCaptureRunningStatusCb.
class CFGSVR_EXPORT IVxCamCfgSvrListener : public ::ndk::ICInterface {
 public:
  // Sent with transactions and compared on arrival, so changing it cuts off peers that use the old
  // name.
  static const char* descriptor;
  // Describes this build only; the server and a client can be updated separately and then differ.
  static constexpr int32_t version = 3;
  // Initialised at run time, so code that runs during static initialisation elsewhere cannot count
  // on it.
  static const std::string hash;
  // The process-wide answer for calls the peer does not recognise; see setDefaultImpl.
  static std::shared_ptr<IVxCamCfgSvrListener> default_impl;

  IVxCamCfgSvrListener();
  ~IVxCamCfgSvrListener() override;

  // The interface object for a binder: the implementation itself for a stub of this
  // process, a proxy otherwise, empty when the binder serves another interface.
  static std::shared_ptr<IVxCamCfgSvrListener> fromBinder(const ::ndk::SpAIBinder& binder);
  // An interface reference in a parcel; an empty pointer travels as a null reference.
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IVxCamCfgSvrListener>& instance);
  // Used when a listener arrives as a call argument. Test the status and then the pointer, because
  // a null reference is a legal thing to send.
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IVxCamCfgSvrListener>* instance);
  // Install before calls that may fall back to it begin; an empty pointer is refused.
  static bool setDefaultImpl(const std::shared_ptr<IVxCamCfgSvrListener>& impl);
  // The reference follows the static pointer's lifetime rules, not the caller's; take a copy to
  // hold on to the object.
  static const std::shared_ptr<IVxCamCfgSvrListener>& getDefaultImpl();

  // Methods in transaction-code order, from 1.
  virtual ::ndk::ScopedAStatus onVxImageStreamCompleted(
      const std::vector<ImageStream>& streams) = 0;
  // Takes a whole list in one transaction, where onVxPostProcCompleted delivers a single result;
  // the list may be empty, so do not assume a first element.
  virtual ::ndk::ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<VxPostProcResult>& postProcResults) = 0;
  virtual ::ndk::ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) = 0;
  // The argument is borrowed for the duration of the call. An implementation that hands the work
  // to another thread must first take its own copy of what it needs.
  virtual ::ndk::ScopedAStatus onVxPostProcCompleted(const VxPostProcResult& postProcResult) = 0;
  virtual ::ndk::ScopedAStatus onVxPostProcStatus(int32_t status) = 0;
  // Has the same parameters as onVxPostQlumeReportData, so only the transaction code, 6 against 3,
  // tells the two apart on the wire.
  virtual ::ndk::ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) = 0;
  virtual ::ndk::ScopedAStatus onVxLivePhotoCompleted(const VxLivePhotoResult& livePhotoResult) = 0;
  virtual ::ndk::ScopedAStatus onVxLivePhotoInit(const ImageBufferInfo& bufferInfo) = 0;
  virtual ::ndk::ScopedAStatus onVxLivePhotoAlgoTagResult(
      const VxLivePhotoGetTagResult& tagResult) = 0;
  virtual ::ndk::ScopedAStatus onVxLivePhotoFlush(int32_t value) = 0;
  // The text comes before the integer here, the reverse of onVxPostCamData, and the parcel follows
  // the same order.
  virtual ::ndk::ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t value) = 0;
  // From this method on, the server also asks for answers: the client sets *result before
  // returning an ok status.
  virtual ::ndk::ScopedAStatus onRegisterSystemStatusCb(int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) = 0;
  // The client fills the vector the pointer refers to; the server should use it only when the
  // returned status is ok.
  virtual ::ndk::ScopedAStatus onGetSystemStatusCb(std::vector<StringKeyValue>* systemStatus) = 0;
  // The pairs travel as a list, not a map, so their order and any repeated key reach the client,
  // which has to decide what a repeat means.
  virtual ::ndk::ScopedAStatus onRegisterSpoolingCaptureTaskCb(
      const std::vector<StringKeyValue>& keyValues, int32_t* result) = 0;
  // Carries no pairs, so nothing in the call singles out one earlier registration.
  virtual ::ndk::ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) = 0;
  // Shares its signature with onRegisterSpoolingCaptureTaskCb; the codes, 17 and 15, keep them
  // distinct.
  virtual ::ndk::ScopedAStatus onStartSpoolingCaptureTaskCb(
      const std::vector<StringKeyValue>& keyValues, int32_t* result) = 0;
  // The status is a plain integer and not an enum, so an implementation should cope with values it
  // does not know.
  virtual ::ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  // BnVxCamCfgSvrListener overrides this and getInterfaceVersion, so a client's listener need not.
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION; a base for default implementations.
class CFGSVR_EXPORT IVxCamCfgSvrListenerDefault : public IVxCamCfgSvrListener {
 public:
  ::ndk::ScopedAStatus onVxImageStreamCompleted(const std::vector<ImageStream>& streams) override;
  ::ndk::ScopedAStatus onVxMMPostProcCompleted(
      const std::vector<VxPostProcResult>& postProcResults) override;
  ::ndk::ScopedAStatus onVxPostQlumeReportData(int32_t value, const std::string& text) override;
  ::ndk::ScopedAStatus onVxPostProcCompleted(const VxPostProcResult& postProcResult) override;
  ::ndk::ScopedAStatus onVxPostProcStatus(int32_t status) override;
  ::ndk::ScopedAStatus onVxPostCamData(int32_t value, const std::string& text) override;
  ::ndk::ScopedAStatus onVxLivePhotoCompleted(const VxLivePhotoResult& livePhotoResult) override;
  ::ndk::ScopedAStatus onVxLivePhotoInit(const ImageBufferInfo& bufferInfo) override;
  ::ndk::ScopedAStatus onVxLivePhotoAlgoTagResult(
      const VxLivePhotoGetTagResult& tagResult) override;
  ::ndk::ScopedAStatus onVxLivePhotoFlush(int32_t value) override;
  ::ndk::ScopedAStatus onVxWaterMarkAddResult(const std::string& text, int32_t value) override;
  ::ndk::ScopedAStatus onRegisterSystemStatusCb(int32_t* result) override;
  ::ndk::ScopedAStatus onUnRegisterSystemStatusCb(int32_t* result) override;
  ::ndk::ScopedAStatus onGetSystemStatusCb(std::vector<StringKeyValue>* systemStatus) override;
  ::ndk::ScopedAStatus onRegisterSpoolingCaptureTaskCb(const std::vector<StringKeyValue>& keyValues,
                                                       int32_t* result) override;
  ::ndk::ScopedAStatus onUnRegisterSpoolingCaptureTaskCb(int32_t* result) override;
  ::ndk::ScopedAStatus onStartSpoolingCaptureTaskCb(const std::vector<StringKeyValue>& keyValues,
                                                    int32_t* result) override;
  ::ndk::ScopedAStatus onUpdateSpoolingCaptureRunningStatusCb(int32_t status) override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ::ndk::SpAIBinder asBinder() override;
  // Needed with asBinder because ICInterface declares both pure; a default listener has neither
  // the stub nor the proxy base that would supply them.
  bool isRemote() override;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
