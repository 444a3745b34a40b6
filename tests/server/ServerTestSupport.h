// What the server tests share: the gmock implementations of the interfaces, descriptors
// whose state a test can read, requests written item by item, and fixtures that check no
// descriptor or parcel outlives a test.
#pragma once

#include <FakePeer.h>
#include <Handles.h>
#include <InterfaceMocks.h>
#include <LeakCheckedTest.h>
#include <ParcelWriter.h>
#include <aidl/android/hardware/common/NativeHandle.h>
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

using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvr;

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

// A descriptor as the implementation saw it during the call.
struct Received {
  int fd;
  ino_t inode;
};
// Records every descriptor of handle, with the file it refers to.
void record(const NativeHandle& handle, std::vector<Received>* received);

// --- raw requests -----------------------------------------------------------------

// A request written item by item (see ParcelWriter), including what our proxies never
// write (absent records, absent texts, negative counts, foreign binders), sent straight to
// a binder.
class RawRequest : public ParcelWriter<RawRequest> {
 public:
  explicit RawRequest(const ndk::SpAIBinder& binder) : ParcelWriter(binder), binder_(binder) {}

  struct Reply {
    binder_status_t status;
    ndk::ScopedAParcel parcel;  // none when the handler failed
  };
  Reply send(uint32_t code);

 private:
  ndk::SpAIBinder binder_;
};

// --- peers ----------------------------------------------------------------------

// How a scripted peer answers a transaction: the handler's status and what it writes.
using PeerScript = FakePeer::Answer;

// A fake peer's binder of the server's descriptor, of a class of its own, so that fromBinder
// makes a proxy for it and every call reaches script: an older server, or a hostile one.
ndk::SpAIBinder scriptedPeer(PeerScript script);

// --- fixtures ---------------------------------------------------------------------

// Checks after every test that it left no descriptor open and no parcel alive. Binders are
// not counted: the fixtures hold objects whose binders a test makes and they keep.
class ServerTest : public LeakCheckedTest {
 protected:
  ServerTest() : LeakCheckedTest(Counted::kDescriptorsAndParcels) {}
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
