// What the server tests share: a gmock implementation of the server, listener objects to
// hand it, descriptors whose state a test can read, requests written item by item, and a
// fixture that checks no descriptor or parcel outlives a test.
#pragma once

#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace cfgsvr_test {

using ::aidl::android::hardware::common::NativeHandle;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::AssetInfo;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BannerStatus;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnRegistryBannerListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnVxCamCfgSvr;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::BnVxCamCfgSvrListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageBufferInfo;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::ImageStream;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IRegistryBannerListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvr;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvrListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::StringKeyValue;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxFDRequest;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoGetTag;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoGetTagResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoRequest;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxLivePhotoResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::VxPostProcResult;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::WaterMarkFileDescriptor;

// Transaction codes of the server, in method order.
enum Code : uint32_t {
  kProcessFDRequest = 1,
  kCheckIdentifyCode = 2,
  kPreLaunch = 3,
  kRegisterListener = 4,
  kSendBlockParam = 5,
  kSendCommand = 6,
  kSendStringCommand = 7,
  kUnregisterListener = 8,
  kInitLivePhotoParameter = 9,
  kProcessLivePhotoRequest = 10,
  kFlushLivePhotoSession = 11,
  kProcessLivePhotoGetTag = 12,
  kSendFileDescriptor = 13,
  kRegisterBannerListener = 14,
  kUnRegisterBannerListener = 15,
  kGetInterfaceHash = 0xFFFFFE,
  kGetInterfaceVersion = 0xFFFFFF,
};

inline constexpr const char* kHash = "0485c8cf602a438073fa94efb8cb3957893a258d";

class MockCfgSvr : public BnVxCamCfgSvr {
 public:
  MOCK_METHOD(ndk::ScopedAStatus, ProcessFDRequest, (const VxFDRequest& request, int32_t* result),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, checkIdentifyCode, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, preLaunch, (int32_t value), (override));
  MOCK_METHOD(ndk::ScopedAStatus, registerListener,
              (const std::shared_ptr<IVxCamCfgSvrListener>& listener, int32_t value), (override));
  MOCK_METHOD(ndk::ScopedAStatus, sendBlockParam,
              (int32_t value1, int32_t value2, const std::vector<int32_t>& values, int32_t* result),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, sendCommand,
              (int32_t value1, int32_t value2, int32_t value3, int32_t* result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, sendStringCommand,
              (const std::string& text1, const std::string& text2, const std::string& text3,
               int32_t* result),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, unregisterListener,
              (const std::shared_ptr<IVxCamCfgSvrListener>& listener), (override));
  MOCK_METHOD(ndk::ScopedAStatus, initLivePhotoParameter, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, ProcessLivePhotoRequest,
              (const VxLivePhotoRequest& request, int32_t* result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, FlushLivePhotoSession, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, ProcessLivePhotoGetTag,
              (const VxLivePhotoGetTag& request, int32_t* result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, sendFileDescriptor,
              (const std::string& text1, const std::vector<WaterMarkFileDescriptor>& waterMarks,
               const std::string& text2, const NativeHandle& handle, int32_t* result),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, RegisterBannerListener,
              (const std::shared_ptr<IRegistryBannerListener>& listener), (override));
  MOCK_METHOD(ndk::ScopedAStatus, UnRegisterBannerListener, (), (override));
};

// A listener object for the server to receive; only onVxPostProcStatus is ever called.
class MockListener : public BnVxCamCfgSvrListener {
 public:
  MOCK_METHOD(ndk::ScopedAStatus, onVxImageStreamCompleted,
              (const std::vector<ImageStream>& streams), (override));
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
  MOCK_METHOD(ndk::ScopedAStatus, onVxWaterMarkAddResult, (const std::string& text, int32_t value),
              (override));
  MOCK_METHOD(ndk::ScopedAStatus, onRegisterSystemStatusCb, (int32_t * result), (override));
  MOCK_METHOD(ndk::ScopedAStatus, onUnRegisterSystemStatusCb, (int32_t * result), (override));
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

class MockBannerListener : public BnRegistryBannerListener {
 public:
  MOCK_METHOD(ndk::ScopedAStatus, NotifyBannerStatus, (BannerStatus status), (override));
  MOCK_METHOD(ndk::ScopedAStatus, RegisterAsset, (const AssetInfo& asset), (override));
};

// An action that sets the trailing int32_t* result and answers OK.
inline auto answer(int32_t value) {
  return [value](auto&&... args) {
    *std::get<sizeof...(args) - 1>(std::forward_as_tuple(args...)) = value;
    return ndk::ScopedAStatus::ok();
  };
}
// An action that answers OK and sets nothing.
inline auto answerOk() {
  return [](auto&&...) { return ndk::ScopedAStatus::ok(); };
}

// --- descriptors ------------------------------------------------------------------

// A new memfd, close-on-exec.
ndk::ScopedFileDescriptor memfd(const char* name);
// The inode of an open descriptor, or 0 when it is not open.
ino_t inodeOf(int fd);
bool isClosed(int fd);
// Entries of /proc/self/fd.
size_t openDescriptorCount();

// A handle of count new memfds and the given ints.
NativeHandle handleOf(size_t count, std::vector<int32_t> ints);

// A descriptor as the implementation saw it during the call.
struct Received {
  int fd;
  ino_t inode;
};
// Records every descriptor of handle, with the file it refers to.
void record(const NativeHandle& handle, std::vector<Received>* received);

// The inodes a handle's descriptors refer to, in order.
std::vector<ino_t> inodesOf(const NativeHandle& handle);

// --- raw requests -----------------------------------------------------------------

// A request written item by item, including what our proxies never write (absent
// records, absent texts, negative counts, foreign binders), sent straight to a binder.
class RawRequest {
 public:
  explicit RawRequest(const ndk::SpAIBinder& binder);

  RawRequest& int32(int32_t value);
  RawRequest& text(const std::string& value);
  RawRequest& absentText();
  RawRequest& int32Array(const std::vector<int32_t>& values);
  RawRequest& absentInt32Array();
  RawRequest& strongBinder(const ndk::SpAIBinder& binder);
  // A framed record (or NativeHandle) behind the given presence marker.
  template <typename R>
  RawRequest& record(const R& value, int32_t marker = 1) {
    int32(marker);
    check(value.writeToParcel(parcel_.get()));
    return *this;
  }
  // A vector of records written element by element, each behind marker 1.
  template <typename R>
  RawRequest& recordArray(const std::vector<R>& values) {
    int32(static_cast<int32_t>(values.size()));
    for (const R& value : values) record(value);
    return *this;
  }

  AParcel* parcel() { return parcel_.get(); }

  struct Reply {
    binder_status_t status;
    ndk::ScopedAParcel parcel;  // none when the handler failed
  };
  Reply send(uint32_t code);

 private:
  void check(binder_status_t status);

  ndk::SpAIBinder binder_;
  ndk::ScopedAParcel parcel_;
};

// --- peers ----------------------------------------------------------------------

// How a scripted peer answers a transaction: the handler's status and what it writes.
using PeerScript =
    std::function<binder_status_t(transaction_code_t code, const AParcel* in, AParcel* out)>;

// A binder of the server's descriptor, claimed by a class of its own, so that fromBinder
// makes a proxy for it and every call reaches script: an older server, or a hostile one.
ndk::SpAIBinder scriptedPeer(PeerScript script);

// --- fixture ----------------------------------------------------------------------

// Checks after every test that it left no descriptor open and no parcel alive.
class ServerTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  size_t descriptorsBefore_ = 0;
  size_t parcelsBefore_ = 0;
};

// A server implementation and a real proxy whose calls reach it across parcels.
class AServer : public ServerTest {
 protected:
  std::shared_ptr<::testing::StrictMock<MockCfgSvr>> impl =
      ndk::SharedRefBase::make<::testing::StrictMock<MockCfgSvr>>();
  std::shared_ptr<IVxCamCfgSvr> proxy = proxyOf(impl);

  static std::shared_ptr<IVxCamCfgSvr> proxyOf(const std::shared_ptr<MockCfgSvr>& server);
};

}  // namespace cfgsvr_test
