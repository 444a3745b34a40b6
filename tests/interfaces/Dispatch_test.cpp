// The proxy call and the stub dispatch, shown on a few methods: a result, a failure
// status, an out vector, a listener reference, refused requests and unknown codes.
#include <ForwardingBinder.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Mocks.h"
#include "RawTransaction.h"

namespace cfgsvr_test {
namespace {

using cfgsvr::IRegistryBannerListener;
using cfgsvr::IVxCamCfgSvr;
using cfgsvr::IVxCamCfgSvrListener;
using cfgsvr::StringKeyValue;
using testing::_;
using testing::DoAll;
using testing::Eq;
using testing::NiceMock;
using testing::SetArgPointee;
using testing::StrictMock;

// Exercises a call from the proxy's request to the stub's dispatch and back. Typed calls go
// through a proxy that proxyThroughParcels puts in front of a mock, so arguments and results pass
// through parcels. Other tests use transactRaw to hand the stub a request built by hand, which
// reaches malformed data and unknown codes and lets the reply be inspected. The mocks are strict,
// apart from one listener that is only passed as an argument, so a call that gets through
// unexpectedly fails the test.
constexpr transaction_code_t kProcessFDRequest = 1;
// These codes have to match the numbers the stubs dispatch on, since a raw transaction picks its
// method by number alone.
constexpr transaction_code_t kRegisterListener = 4;
constexpr transaction_code_t kSendCommand = 6;
constexpr transaction_code_t kOnGetSystemStatusCb = 14;

ScopedAStatus ok() { return ScopedAStatus::ok(); }

class AServerCall : public testing::Test {
 protected:
  // Declared before the proxy because members are initialised in this order and the proxy is built
  // from it.
  std::shared_ptr<StrictMock<MockCfgSvr>> server_ =
      ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
  std::shared_ptr<IVxCamCfgSvr> proxy_ = proxyThroughParcels<IVxCamCfgSvr>(server_);
};

TEST_F(AServerCall, DeliversItsArgumentsAndBringsBackTheResult) {
  // The arguments cover a negative number, zero and the largest int32_t, and all differ, so a swap
  // would be seen. The pointer is left open because the implementation gets the stub's variable,
  // not the caller's.
  EXPECT_CALL(*server_, sendCommand(-1, 0, 2147483647, _)).WillOnce(DoAll(SetArgPointee<3>(77), [] {
    return ok();
  }));
  int32_t result = 0;
  ASSERT_TRUE(proxy_->sendCommand(-1, 0, 2147483647, &result).isOk());
  EXPECT_EQ(result, 77);
}

TEST_F(AServerCall, ReturnsTheImplementationsFailureAndLeavesTheResultAlone) {
  // The 5 stays on the stub's side: with a failure status the proxy does not touch the caller's
  // 1234.
  EXPECT_CALL(*server_, checkIdentifyCode(_)).WillOnce(DoAll(SetArgPointee<0>(5), [] {
    return serviceError(42);
  }));
  int32_t result = 1234;
  ScopedAStatus status = proxy_->checkIdentifyCode(&result);
  EXPECT_EQ(status.getExceptionCode(), EX_SERVICE_SPECIFIC);
  EXPECT_EQ(status.getServiceSpecificError(), 42);
  EXPECT_EQ(result, 1234);
}

TEST_F(AServerCall, SendsZeroWhenTheImplementationSetsNoResult) {
  // Success without a stored result still sends one. The stub's variable starts at zero, and that
  // zero replaces the caller's 1234.
  EXPECT_CALL(*server_, checkIdentifyCode(_)).WillOnce([](int32_t*) { return ok(); });
  int32_t result = 1234;
  ASSERT_TRUE(proxy_->checkIdentifyCode(&result).isOk());
  EXPECT_EQ(result, 0);
}

TEST_F(AServerCall, RefusesANullResultPointerBeforeSendingAnything) {
  // No call is expected on the strict mock, so a request that reached the implementation would
  // fail the test as well.
  EXPECT_EQ(proxy_->checkIdentifyCode(nullptr).getStatus(), STATUS_UNEXPECTED_NULL);
}

TEST_F(AServerCall, HandsTheServerTheListenerObjectOfThisProcess) {
  auto listener = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  std::shared_ptr<IVxCamCfgSvrListener> received;
  EXPECT_CALL(*server_, registerListener(_, 9))
      .WillOnce([&](const std::shared_ptr<IVxCamCfgSvrListener>& l, int32_t) {
        received = l;
        return ok();
      });
  ASSERT_TRUE(proxy_->registerListener(listener, 9).isOk());
  // Within one process the reference leads back to the listener itself, not to a proxy for it.
  EXPECT_EQ(received.get(), listener.get());
}

TEST_F(AServerCall, HandsTheServerAnEmptyListenerForANullReference) {
  // A null reference is valid data and arrives as an empty pointer, so an implementation has to be
  // ready for one.
  EXPECT_CALL(*server_, registerListener(Eq(nullptr), 3)).WillOnce([] { return ok(); });
  ASSERT_TRUE(proxy_->registerListener(nullptr, 3).isOk());
}

// --- the stub under requests our proxies never send --------------------------------------

TEST_F(AServerCall, WritesOnlyTheStatusHeaderWhenTheImplementationFails) {
  EXPECT_CALL(*server_, sendCommand(1, 2, 3, _)).WillOnce(DoAll(SetArgPointee<3>(5), [] {
    return serviceError(7);
  }));
  RawReply raw = transactRaw(server_->asBinder(), kSendCommand, int32s({1, 2, 3}));
  // Two levels of status: the transaction succeeded, and the implementation's error 7 travels
  // inside the reply.
  ASSERT_EQ(raw.status, STATUS_OK);
  EXPECT_EQ(raw.readStatus().getServiceSpecificError(), 7);
  // Nothing follows the header, so the 5 the mock stored was not sent.
  EXPECT_TRUE(raw.fullyRead());
}

TEST_F(AServerCall, EndsWithTheReadFailureWithoutCallingTheImplementation) {
  EXPECT_CALL(*server_, sendCommand).Times(0);
  // The method takes three integers and the request holds two, so reading the third one fails.
  RawReply raw = transactRaw(server_->asBinder(), kSendCommand, int32s({1, 2}));
  EXPECT_NE(raw.status, STATUS_OK);
  EXPECT_EQ(raw.reply.get(), nullptr);
}

TEST_F(AServerCall, RefusesARecordMarkedAbsentWithoutCallingTheImplementation) {
  EXPECT_CALL(*server_, ProcessFDRequest).Times(0);
  // The leading 0 is the marker that says no record follows. The argument may not be null, so the
  // stub stops there.
  RawReply raw = transactRaw(server_->asBinder(), kProcessFDRequest, int32s({0}));
  EXPECT_EQ(raw.status, STATUS_UNEXPECTED_NULL);
}

TEST_F(AServerCall, EndsWhenAListenerReferenceIsMissingWithoutCallingTheImplementation) {
  EXPECT_CALL(*server_, registerListener).Times(0);
  // The request is empty, which differs from a null reference: that one is written to the parcel
  // and accepted, while here there is nothing to read.
  RawReply raw = transactRaw(server_->asBinder(), kRegisterListener, int32s({}));
  EXPECT_NE(raw.status, STATUS_OK);
}

struct UnknownCode {
  transaction_code_t code;
  // Shown by SCOPED_TRACE on a failure, since all cases share the same assertions.
  const char* why;
};

TEST(AStub, AnswersCodesThatNameNoMethodWithUnknownTransaction) {
  auto server = ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
  auto listener = ndk::SharedRefBase::make<StrictMock<MockListener>>();
  auto banner = ndk::SharedRefBase::make<StrictMock<MockBannerListener>>();
  // The cases sit right at the edges of the valid ranges: the server's methods end at 15, the
  // listener's at 18 and the banner listener's at 2. The version and hash queries use 16777215 and
  // 16777214, so the last two cases are their neighbours on either side.
  const struct {
    ndk::SpAIBinder binder;
    UnknownCode unknown;
  } cases[] = {
      {server->asBinder(), {0, "code 0 is never a method"}},
      {server->asBinder(), {16, "one past the server's last method"}},
      {listener->asBinder(), {0, "code 0 is never a method"}},
      {listener->asBinder(), {19, "one past the listener's last method"}},
      {banner->asBinder(), {0, "code 0 is never a method"}},
      {banner->asBinder(), {3, "one past the banner listener's last method"}},
      {server->asBinder(), {16777213, "just below the meta-transactions"}},
      {server->asBinder(), {16777216, "just above the meta-transactions"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.unknown.why);
    // The same payload goes with each code, so the code alone decides the answer.
    RawReply raw = transactRaw(c.binder, c.unknown.code, int32s({1, 2, 3}));
    EXPECT_EQ(raw.status, STATUS_UNKNOWN_TRANSACTION);
    EXPECT_EQ(raw.reply.get(), nullptr);
  }
}

// --- the out vector ------------------------------------------------------------------

class AStatusQuery : public testing::Test {
 protected:
  std::shared_ptr<StrictMock<MockListener>> listener_ =
      ndk::SharedRefBase::make<StrictMock<MockListener>>();
  std::shared_ptr<IVxCamCfgSvrListener> proxy_ =
      proxyThroughParcels<IVxCamCfgSvrListener>(listener_);
};

StringKeyValue entry(const char* key, const char* value) {
  StringKeyValue kv;
  kv.key = key;
  kv.value = value;
  return kv;
}

TEST_F(AStatusQuery, GivesTheImplementationAsManyEntriesAsTheCallerHasAndBringsBackItsVector) {
  EXPECT_CALL(*listener_, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* status) {
    // Only the size of an out vector travels with the request. The implementation sees three blank
    // entries, not the caller's a, b and c.
    EXPECT_EQ(*status, std::vector<StringKeyValue>(3));
    status->push_back(entry("iso", "100"));
    status->push_back(entry("mode", "night"));
    return ok();
  });
  std::vector<StringKeyValue> status = {entry("a", "1"), entry("b", "2"), entry("c", "3")};
  ASSERT_TRUE(proxy_->onGetSystemStatusCb(&status).isOk());
  // The caller's vector is replaced as a whole: three blanks from the implementation's side plus
  // the two it added make five entries.
  std::vector<StringKeyValue> expected(3);
  expected.push_back(entry("iso", "100"));
  expected.push_back(entry("mode", "night"));
  EXPECT_EQ(status, expected);
}

TEST_F(AStatusQuery, LeavesTheCallersVectorAloneWhenTheImplementationFails) {
  EXPECT_CALL(*listener_, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* status) {
    // These four entries are dropped on the stub's side, because a failure reply carries no
    // vector.
    status->assign(4, entry("x", "y"));
    return serviceError(3);
  });
  std::vector<StringKeyValue> status = {entry("a", "1")};
  EXPECT_EQ(proxy_->onGetSystemStatusCb(&status).getServiceSpecificError(), 3);
  EXPECT_EQ(status, std::vector<StringKeyValue>{entry("a", "1")});
}

TEST_F(AStatusQuery, RefusesANegativeSizeWithoutCallingTheImplementation) {
  EXPECT_CALL(*listener_, onGetSystemStatusCb).Times(0);
  // For an out vector the request holds just its size, and -1 is how a null array is written.
  RawReply raw = transactRaw(listener_->asBinder(), kOnGetSystemStatusCb, int32s({-1}));
  EXPECT_EQ(raw.status, STATUS_UNEXPECTED_NULL);
}

TEST_F(AStatusQuery, RefusesASizeAboveTheLimitWithoutCallingTheImplementation) {
  EXPECT_CALL(*listener_, onGetSystemStatusCb).Times(0);
  // Refused on the number alone, before the implementation is given a vector of that size.
  RawReply raw = transactRaw(listener_->asBinder(), kOnGetSystemStatusCb, int32s({1000001}));
  EXPECT_EQ(raw.status, STATUS_NO_MEMORY);
}

// --- an enumeration by value ----------------------------------------------------------

TEST(ABannerCall, DeliversAStatusValueThatNoEnumeratorNames) {
  auto banner = ndk::SharedRefBase::make<StrictMock<MockBannerListener>>();
  std::shared_ptr<IRegistryBannerListener> proxy =
      proxyThroughParcels<IRegistryBannerListener>(banner);
  // Neither the proxy nor the stub checks the value against the enumerators, so an implementation
  // has to cope with ones it does not know.
  const auto odd = static_cast<cfgsvr::BannerStatus>(-7);
  EXPECT_CALL(*banner, NotifyBannerStatus(odd)).WillOnce([] { return ok(); });
  EXPECT_TRUE(proxy->NotifyBannerStatus(odd).isOk());
}

}  // namespace
}  // namespace cfgsvr_test
