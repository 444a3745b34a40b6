// The camera configuration server: the calls a client makes into the server process.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxFDRequest.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTag.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoRequest.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/WaterMarkFileDescriptor.h>
#include <android/binder_interface_utils.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr {

// Defines the contract between a client and the camera configuration server, with the static
// helpers that turn binders and parcel entries into interface pointers. A client obtains a pointer
// from fromBinder and calls the virtual methods, which either run directly on a local
// implementation or go through BpVxCamCfgSvr. Traffic the other way uses the listener interfaces
// that a client registers here. A method's position fixes its transaction code, so a new one
// belongs after UnRegisterBannerListener and needs an override in the proxy and in the default
// class too.
class CFGSVR_EXPORT IVxCamCfgSvr : public ::ndk::ICInterface {
 public:
  // The name that identifies the interface to binder; both sides must use the same one, or
  // fromBinder gives an empty pointer.
  static const char* descriptor;
  // The version this side was built with. A peer may have been built with another, which
  // getInterfaceVersion reports.
  static constexpr int32_t version = 3;
  // A string object rather than a literal, so static initialisers in other source files may run
  // before it is constructed and should not read it.
  static const std::string hash;
  // The process-wide answer for calls the peer does not recognise; see setDefaultImpl.
  static std::shared_ptr<IVxCamCfgSvr> default_impl;

  IVxCamCfgSvr();
  // Virtual through ICInterface, so releasing the last shared_ptr to the interface destroys the
  // actual proxy or implementation.
  ~IVxCamCfgSvr() override;

  // The interface object for a binder: the implementation itself for a stub of this
  // process, a proxy otherwise, empty when the binder serves another interface.
  static std::shared_ptr<IVxCamCfgSvr> fromBinder(const ::ndk::SpAIBinder& binder);
  // An interface reference in a parcel; an empty pointer travels as a null reference.
  static binder_status_t writeToParcel(AParcel* parcel,
                                       const std::shared_ptr<IVxCamCfgSvr>& instance);
  // The object comes back through instance and the outcome through the status, so check the status
  // first. Since a writer may send a null reference, the reader must be ready for an empty
  // pointer.
  static binder_status_t readFromParcel(const AParcel* parcel,
                                        std::shared_ptr<IVxCamCfgSvr>* instance);
  // Install before calls that may fall back to it begin; an empty pointer is refused.
  static bool setDefaultImpl(const std::shared_ptr<IVxCamCfgSvr>& impl);
  // Returns a reference and takes no share in the object; copy it into a shared_ptr to keep the
  // implementation alive independently of the static one.
  static const std::shared_ptr<IVxCamCfgSvr>& getDefaultImpl();

  // Methods in transaction-code order, from 1.
  virtual ::ndk::ScopedAStatus ProcessFDRequest(const VxFDRequest& request, int32_t* result) = 0;
  // Here and in the other methods with an output pointer, the answer arrives in *result while the
  // returned status tells whether the call itself succeeded. Read *result only after the status is
  // ok.
  virtual ::ndk::ScopedAStatus checkIdentifyCode(int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus preLaunch(int32_t value) = 0;
  // Opens the path back to the client: the listener is sent as a binder reference, and the server
  // then calls it as a client of that object.
  virtual ::ndk::ScopedAStatus registerListener(
      const std::shared_ptr<IVxCamCfgSvrListener>& listener, int32_t value) = 0;
  // The vector carries its own length on the wire. Binder's transaction buffer is limited, so a
  // very long one makes the call fail.
  virtual ::ndk::ScopedAStatus sendBlockParam(int32_t value1, int32_t value2,
                                              const std::vector<int32_t>& values,
                                              int32_t* result) = 0;
  // The three integers share one type, so swapped arguments compile and are sent in the wrong
  // order without an error.
  virtual ::ndk::ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                           int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus sendStringCommand(const std::string& text1, const std::string& text2,
                                                 const std::string& text3, int32_t* result) = 0;
  // Takes the listener itself and not a token, so a client needs to keep the pointer it
  // registered.
  virtual ::ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<IVxCamCfgSvrListener>& listener) = 0;
  virtual ::ndk::ScopedAStatus initLivePhotoParameter(int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus ProcessLivePhotoRequest(const VxLivePhotoRequest& request,
                                                       int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus FlushLivePhotoSession(int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus ProcessLivePhotoGetTag(const VxLivePhotoGetTag& request,
                                                      int32_t* result) = 0;
  // Binder gives the receiving process its own duplicates of the descriptors in the handle, so the
  // caller still owns and closes its originals. This is the thirteenth method, code 13; a method
  // inserted above would make it 14, and clients built earlier would then reach the wrong method.
  virtual ::ndk::ScopedAStatus sendFileDescriptor(
      const std::string& text1, const std::vector<WaterMarkFileDescriptor>& waterMarks,
      const std::string& text2, const ::aidl::android::hardware::common::NativeHandle& handle,
      int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<IRegistryBannerListener>& listener) = 0;
  // Has no argument, unlike unregisterListener, so the call itself does not say which banner
  // listener is meant.
  virtual ::ndk::ScopedAStatus UnRegisterBannerListener() = 0;
  // Asks the peer and not this header: the static version is 3 on this side whatever the other
  // process was built with.
  virtual ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) = 0;
  virtual ::ndk::ScopedAStatus getInterfaceHash(std::string* result) = 0;
};

// Answers every method with STATUS_UNKNOWN_TRANSACTION; a base for default implementations.
class CFGSVR_EXPORT IVxCamCfgSvrDefault : public IVxCamCfgSvr {
 public:
  ::ndk::ScopedAStatus ProcessFDRequest(const VxFDRequest& request, int32_t* result) override;
  ::ndk::ScopedAStatus checkIdentifyCode(int32_t* result) override;
  ::ndk::ScopedAStatus preLaunch(int32_t value) override;
  ::ndk::ScopedAStatus registerListener(const std::shared_ptr<IVxCamCfgSvrListener>& listener,
                                        int32_t value) override;
  ::ndk::ScopedAStatus sendBlockParam(int32_t value1, int32_t value2,
                                      const std::vector<int32_t>& values, int32_t* result) override;
  ::ndk::ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                   int32_t* result) override;
  ::ndk::ScopedAStatus sendStringCommand(const std::string& text1, const std::string& text2,
                                         const std::string& text3, int32_t* result) override;
  ::ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<IVxCamCfgSvrListener>& listener) override;
  ::ndk::ScopedAStatus initLivePhotoParameter(int32_t* result) override;
  ::ndk::ScopedAStatus ProcessLivePhotoRequest(const VxLivePhotoRequest& request,
                                               int32_t* result) override;
  ::ndk::ScopedAStatus FlushLivePhotoSession(int32_t* result) override;
  ::ndk::ScopedAStatus ProcessLivePhotoGetTag(const VxLivePhotoGetTag& request,
                                              int32_t* result) override;
  ::ndk::ScopedAStatus sendFileDescriptor(
      const std::string& text1, const std::vector<WaterMarkFileDescriptor>& waterMarks,
      const std::string& text2, const ::aidl::android::hardware::common::NativeHandle& handle,
      int32_t* result) override;
  ::ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<IRegistryBannerListener>& listener) override;
  ::ndk::ScopedAStatus UnRegisterBannerListener() override;
  ::ndk::ScopedAStatus getInterfaceVersion(int32_t* result) override;
  ::ndk::ScopedAStatus getInterfaceHash(std::string* result) override;
  ::ndk::SpAIBinder asBinder() override;
  // With asBinder, implements what ICInterface leaves pure, so this class can be instantiated
  // without a stub or proxy base.
  bool isRemote() override;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr
