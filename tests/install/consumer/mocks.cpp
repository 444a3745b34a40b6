// The installed mocks from outside the project, as a test of code that uses the interfaces
// would use them: a client's code against a mock server, and a server's code calling a mock
// listener and a mock banner listener, each through a proxy and parcels. A program of
// GoogleTest cases; the only check here that links gmock.
#include <cfgsvr/testing/InterfaceMocks.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Forwarding.h"

namespace {

namespace cfg = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using cfgsvr::mocks::MockRegistryBannerListener;
using cfgsvr::mocks::MockVxCamCfgSvr;
using cfgsvr::mocks::MockVxCamCfgSvrListener;
using ndk::ScopedAStatus;
using ::testing::_;
using ::testing::ByMove;
using ::testing::DoAll;
using ::testing::ElementsAre;
using ::testing::Return;
using ::testing::SetArgPointee;
using ::testing::StrictMock;

// Client code under test: sums three values on the server, -1 when the call fails.
int32_t sumOnServer(cfg::IVxCamCfgSvr& server, int32_t a, int32_t b, int32_t c) {
  int32_t sum = 0;
  if (!server.sendCommand(a, b, c, &sum).isOk()) return -1;
  return sum;
}

// Server code under test: tells a listener a status and asks it for its system status.
std::vector<cfg::StringKeyValue> reportTo(cfg::IVxCamCfgSvrListener& listener, int32_t status) {
  std::vector<cfg::StringKeyValue> systemStatus;
  if (!listener.onVxPostProcStatus(status).isOk()) return {};
  if (!listener.onGetSystemStatusCb(&systemStatus).isOk()) return {};
  return systemStatus;
}

cfg::StringKeyValue keyValue(const std::string& key, const std::string& value) {
  cfg::StringKeyValue kv;
  kv.key = key;
  kv.value = value;
  return kv;
}

TEST(InstalledMocks, AnswerClientCodeThroughAProxy) {
  auto mock = ndk::SharedRefBase::make<StrictMock<MockVxCamCfgSvr>>();
  EXPECT_CALL(*mock, sendCommand(1, 2, 3, _))
      .WillOnce(DoAll(SetArgPointee<3>(6), Return(ByMove(ScopedAStatus::ok()))));
  EXPECT_CALL(*mock, sendCommand(0, 0, 0, _))
      .WillOnce(Return(ByMove(ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE))));
  const auto proxy = consumer::throughParcels<cfg::IVxCamCfgSvr>(mock);
  ASSERT_NE(proxy, nullptr);
  EXPECT_EQ(sumOnServer(*proxy, 1, 2, 3), 6);
  EXPECT_EQ(sumOnServer(*proxy, 0, 0, 0), -1);
}

TEST(InstalledMocks, ReceiveAServersCallbacksThroughAProxy) {
  auto listener = ndk::SharedRefBase::make<StrictMock<MockVxCamCfgSvrListener>>();
  EXPECT_CALL(*listener, onVxPostProcStatus(7)).WillOnce(Return(ByMove(ScopedAStatus::ok())));
  EXPECT_CALL(*listener, onGetSystemStatusCb(_))
      .WillOnce(DoAll(SetArgPointee<0>(std::vector<cfg::StringKeyValue>{keyValue("fps", "30")}),
                      Return(ByMove(ScopedAStatus::ok()))));
  const auto proxy = consumer::throughParcels<cfg::IVxCamCfgSvrListener>(listener);
  ASSERT_NE(proxy, nullptr);
  EXPECT_THAT(reportTo(*proxy, 7), ElementsAre(keyValue("fps", "30")));
}

TEST(InstalledMocks, ReceiveBannerCallbacksThroughAProxy) {
  auto banner = ndk::SharedRefBase::make<StrictMock<MockRegistryBannerListener>>();
  EXPECT_CALL(*banner, NotifyBannerStatus(cfg::BannerStatus::DISMISSED))
      .WillOnce(Return(ByMove(ScopedAStatus::ok())));
  const auto proxy = consumer::throughParcels<cfg::IRegistryBannerListener>(banner);
  ASSERT_NE(proxy, nullptr);
  EXPECT_TRUE(proxy->NotifyBannerStatus(cfg::BannerStatus::DISMISSED).isOk());
}

}  // namespace
