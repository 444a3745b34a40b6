// gmock implementations of IVxCamCfgSvr, IVxCamCfgSvrListener and IRegistryBannerListener,
// for the tests of code that serves or calls the interfaces. Each derives from the stub
// (Bn...), so it can be made with ndk::SharedRefBase::make, called directly, handed out as
// a binder and called through a proxy, in one process or from another. They live in
// cfgsvr::mocks, not cfgsvr::testing, so that `testing::_` keeps meaning gmock's.
//
// Header only and for test code: include it from a program that links gmock (GTest::gmock,
// or `pkg-config gmock`); the libraries of this package never depend on it.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BannerStatus.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cfgsvr::mocks {

using ::aidl::android::hardware::common::NativeHandle;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::AssetInfo;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BannerStatus;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnRegistryBannerListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnVxCamCfgSvr;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnVxCamCfgSvrListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferInfo;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageStream;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IRegistryBannerListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvrListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::StringKeyValue;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxFDRequest;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoGetTag;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoGetTagResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoRequest;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxPostProcResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::WaterMarkFileDescriptor;

// Replaces the virtual methods of the three stubs with gmock methods, so that a test states which
// calls it expects and what they answer. A direct call and a call that comes in through the stub's
// transaction handling end in the same expectation. Set expectations before handing the object
// out, because binder calls can arrive on another thread. A method without an action returns a
// default-constructed ScopedAStatus, which holds no status and is not ok, and it leaves the out
// parameters as they were.
class MockVxCamCfgSvr : public BnVxCamCfgSvr {
 public:
  // The override in the last argument makes the compiler check the signature against the stub, so
  // a changed interface stops the build here instead of leaving a mock method that nothing calls.
  // An action must fill result itself. gmock counts arguments from 0, so here SetArgPointee<1>(7)
  // stores 7 in *result.
  MOCK_METHOD(ndk::ScopedAStatus, ProcessFDRequest, (const VxFDRequest& request, int32_t* result),
              (override));
  // With result as the sole argument, the index is 0: SetArgPointee<0>. ScopedAStatus can be moved
  // but not copied, so an action for repeated calls should be a lambda that makes a new status
  // each time.
  MOCK_METHOD(ndk::ScopedAStatus, checkIdentifyCode, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, preLaunch, (int32_t value), (override));
  // To call the listener back later, an action must copy the shared_ptr, which also keeps the
  // listener alive until the copy is dropped.
  MOCK_METHOD(ndk::ScopedAStatus, registerListener,
              (const std::shared_ptr<IVxCamCfgSvrListener>& listener, int32_t value), (override));
  // The vector can be matched by content, for example with ElementsAre(1, 2), while result is
  // argument 3.
  MOCK_METHOD(ndk::ScopedAStatus, sendBlockParam,
              (int32_t value1, int32_t value2, const std::vector<int32_t>& values, int32_t* result),
              (override));
  // The three values have the same type and are matched by position alone, so an expectation with
  // two of them swapped still compiles and simply fails to match.
  MOCK_METHOD(ndk::ScopedAStatus, sendCommand,
              (int32_t value1, int32_t value2, int32_t value3, int32_t* result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, sendStringCommand,
              (const std::string& text1, const std::string& text2, const std::string& text3,
               int32_t* result),
              (override));
  // Matching on the shared_ptr compares object addresses. A listener that came from another
  // process is a proxy object, not the one the test made, so compare asBinder() there.
  MOCK_METHOD(ndk::ScopedAStatus, unregisterListener,
              (const std::shared_ptr<IVxCamCfgSvrListener>& listener), (override));
  MOCK_METHOD(ndk::ScopedAStatus, initLivePhotoParameter, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, ProcessLivePhotoRequest,
              (const VxLivePhotoRequest& request, int32_t* result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, FlushLivePhotoSession, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, ProcessLivePhotoGetTag,
              (const VxLivePhotoGetTag& request, int32_t* result), (override));
  // The handle owns its file descriptors and cannot be copied, so SaveArg does not work on it. An
  // action that needs a descriptor after the call has to duplicate it. Here result is argument 4.
  MOCK_METHOD(ndk::ScopedAStatus, sendFileDescriptor,
              (const std::string& text1, const std::vector<WaterMarkFileDescriptor>& waterMarks,
               const std::string& text2, const NativeHandle& handle, int32_t* result),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, RegisterBannerListener,
              (const std::shared_ptr<IRegistryBannerListener>& listener), (override));
  // Takes no listener, so an action that has to know which one is going away must keep the one
  // given to RegisterBannerListener.
  MOCK_METHOD(ndk::ScopedAStatus, UnRegisterBannerListener, (), (override));
};

// Stands in for the receiving side of the callbacks. Some of them have an out parameter and so ask
// the listener for an answer: a test of those needs an action that fills it, while for the others
// a status is enough.
class MockVxCamCfgSvrListener : public BnVxCamCfgSvrListener {
 public:
  MOCK_METHOD(ndk::ScopedAStatus, onVxImageStreamCompleted,
              (const std::vector<ImageStream>& streams), (override));
  // Takes a vector where onVxPostProcCompleted takes a single result, so an expectation on one
  // does not cover a call of the other.
  MOCK_METHOD(ndk::ScopedAStatus, onVxMMPostProcCompleted,
              (const std::vector<VxPostProcResult>& postProcResults), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxPostQlumeReportData, (int32_t value, const std::string& text),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxPostProcCompleted, (const VxPostProcResult& postProcResult),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxPostProcStatus, (int32_t status), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxPostCamData, (int32_t value, const std::string& text),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxLivePhotoCompleted,
              (const VxLivePhotoResult& livePhotoResult), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxLivePhotoInit, (const ImageBufferInfo& bufferInfo),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxLivePhotoAlgoTagResult,
              (const VxLivePhotoGetTagResult& tagResult), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onVxLivePhotoFlush, (int32_t value), (override));
  // The text comes first here, whereas onVxPostQlumeReportData and onVxPostCamData take the value
  // first. Matchers follow that order.
  MOCK_METHOD(ndk::ScopedAStatus, onVxWaterMarkAddResult, (const std::string& text, int32_t value),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onRegisterSystemStatusCb, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onUnRegisterSystemStatusCb, (int32_t * result), (override));
  // The answer is a whole vector, so SetArgPointee<0> needs a std::vector<StringKeyValue>, which
  // replaces what the caller's vector held.
  MOCK_METHOD(ndk::ScopedAStatus, onGetSystemStatusCb, (std::vector<StringKeyValue> * systemStatus),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onRegisterSpoolingCaptureTaskCb,
              (const std::vector<StringKeyValue>& keyValues, int32_t* result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onUnRegisterSpoolingCaptureTaskCb, (int32_t * result),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onStartSpoolingCaptureTaskCb,
              (const std::vector<StringKeyValue>& keyValues, int32_t* result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onUpdateSpoolingCaptureRunningStatusCb, (int32_t status),
              (override));
};

// Mocks the two banner calls only. getInterfaceVersion and getInterfaceHash stay those of
// BnRegistryBannerListener, so they answer with the real version and hash without any expectation.
class MockRegistryBannerListener : public BnRegistryBannerListener {
 public:
  MOCK_METHOD(ndk::ScopedAStatus, NotifyBannerStatus, (BannerStatus status), (override));
  // The asset is a reference to the caller's object, so an action must copy what the test looks at
  // after the call.
  MOCK_METHOD(ndk::ScopedAStatus, RegisterAsset, (const AssetInfo& asset), (override));
};

}  // namespace cfgsvr::mocks
