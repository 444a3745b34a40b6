// The proxy's fallback to the process's default implementation when the peer does not know
// a call. The default is process-wide and cannot be removed once set, so the test that needs
// none installed runs first (ctest runs each test in a process of its own).
#include <memory>
#include <string>

#include "ServerTestSupport.h"

namespace cfgsvr_test {
namespace {

using ::aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvrDefault;

// A peer of the server's descriptor that knows no transaction at all, as an older or
// different server would answer.
ndk::SpAIBinder peerThatKnowsNothing() {
  return scriptedPeer(
      [](transaction_code_t, const AParcel*, AParcel*) { return STATUS_UNKNOWN_TRANSACTION; });
}

// A default that answers two calls itself and leaves the rest to the stock default.
class AnsweringDefault : public IVxCamCfgSvrDefault {
 public:
  ndk::ScopedAStatus sendCommand(int32_t value1, int32_t value2, int32_t value3,
                                 int32_t* result) override {
    *result = value1 * 100 + value2 * 10 + value3;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendStringCommand(const std::string& text1, const std::string&,
                                       const std::string&, int32_t*) override {
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(17, text1.c_str());
  }
};

class AServerProxyWhosePeerKnowsNoCall : public ServerTest {
 protected:
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(peerThatKnowsNothing());
};

constexpr int32_t kUntouched = 4242;

TEST_F(AServerProxyWhosePeerKnowsNoCall, ReturnsUnknownTransactionWhileNoDefaultIsInstalled) {
  if (IVxCamCfgSvr::getDefaultImpl() != nullptr) {
    GTEST_SKIP() << "an earlier test of this process installed a default";
  }
  ASSERT_NE(nullptr, proxy);
  int32_t result = kUntouched;
  ndk::ScopedAStatus status = proxy->sendCommand(1, 2, 3, &result);
  EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, status.getStatus()) << status.getDescription();
  EXPECT_EQ(kUntouched, result);
}

TEST_F(AServerProxyWhosePeerKnowsNoCall, StillEndsWithUnknownTransactionUnderTheStockDefault) {
  ASSERT_TRUE(IVxCamCfgSvr::setDefaultImpl(ndk::SharedRefBase::make<IVxCamCfgSvrDefault>()));
  int32_t result = kUntouched;
  ndk::ScopedAStatus status = proxy->checkIdentifyCode(&result);
  EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, status.getStatus()) << status.getDescription();
  EXPECT_EQ(kUntouched, result);
  EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, proxy->UnRegisterBannerListener().getStatus());
}

TEST_F(AServerProxyWhosePeerKnowsNoCall, ReturnsTheAnswerOfAnInstalledDefault) {
  ASSERT_TRUE(IVxCamCfgSvr::setDefaultImpl(ndk::SharedRefBase::make<AnsweringDefault>()));

  int32_t result = kUntouched;
  EXPECT_TRUE(proxy->sendCommand(1, 2, 3, &result).isOk());
  EXPECT_EQ(123, result) << "the default gets the caller's arguments and result pointer";

  result = kUntouched;
  ndk::ScopedAStatus status = proxy->sendStringCommand("from the default", "", "", &result);
  EXPECT_EQ(EX_SERVICE_SPECIFIC, status.getExceptionCode());
  EXPECT_EQ(17, status.getServiceSpecificError());
  EXPECT_STREQ("from the default", status.getMessage());
  EXPECT_EQ(kUntouched, result);
}

}  // namespace
}  // namespace cfgsvr_test
