// A listener proxy that cannot read its out vector tells its caller which element and
// field failed.
#include <FakePeer.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>
#include <android/binder_auto_utils.h>
#include <android/binder_host.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cfgsvr_test {
namespace {

using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvrListener;
using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::StringKeyValue;

constexpr transaction_code_t kOnGetSystemStatusCb = 14;

void text(AParcel* p, const char* s) {
  AParcel_writeString(p, s, static_cast<int32_t>(std::strlen(s)));
}

// An OK reply whose second key-value pair has an absent value.
binder_status_t secondValueAbsent(transaction_code_t, const AParcel*, AParcel* out) {
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  AParcel_writeStatusHeader(out, ok.get());
  AParcel_writeInt32(out, 2);
  for (int i = 0; i < 2; ++i) {
    AParcel_writeInt32(out, 1);
    const int32_t start = AParcel_getDataPosition(out);
    AParcel_writeInt32(out, 0);
    text(out, "key");
    if (i == 0) {
      text(out, "value");
    } else {
      AParcel_writeString(out, nullptr, -1);
    }
    const int32_t end = AParcel_getDataPosition(out);
    AParcel_setDataPosition(out, start);
    AParcel_writeInt32(out, end - start);
    AParcel_setDataPosition(out, end);
  }
  return STATUS_OK;
}

TEST(AListenerProxyThatCannotReadItsOutVector, NamesTheElementAndFieldThatFailed) {
  FakePeer peer(IVxCamCfgSvrListener::descriptor, secondValueAbsent);
  std::shared_ptr<IVxCamCfgSvrListener> proxy = IVxCamCfgSvrListener::fromBinder(peer.binder());
  std::vector<StringKeyValue> status(2);
  EXPECT_FALSE(proxy->onGetSystemStatusCb(&status).isOk());
  const std::string path = ABinderHost_lastDecodeFailure();
  // The status of the refused allocation is the platform's; the place is ours.
  EXPECT_EQ(0u, path.rfind("IVxCamCfgSvrListener.onGetSystemStatusCb: systemStatus[1].value: ", 0))
      << path;
  EXPECT_EQ(1, peer.transactions(kOnGetSystemStatusCb));
}

}  // namespace
}  // namespace cfgsvr_test
