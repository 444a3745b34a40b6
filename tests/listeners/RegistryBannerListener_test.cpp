// The banner registry listener, through a real proxy and the stub, and its stub under
// raw requests.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "MockListeners.h"

namespace cfgsvr_test {
namespace {

using ::testing::ByMove;
using ::testing::Ref;
using ::testing::Return;

// The value is a plain int32 that the test casts to BannerStatus, so a row can hold a number that
// the enumeration does not name.
struct BannerValue {
  int32_t value;
  const char* why;
};
constexpr BannerValue kBannerValues[] = {
    {0, "the first enumerator"},
    {-1, "negative"},
    {2147483647, "the largest int32"},
    {INT32_MIN, "the smallest int32"},
    {1000, "a value that no enumerator names"},
};

TEST_F(ABannerListener, DeliversEveryBannerStatusValueUnchanged) {
  // Expectations are checked and cleared at the end of each round, so a missing call is reported
  // under the trace of the value that caused it.
  for (const BannerValue& c : kBannerValues) {
    SCOPED_TRACE(c.why);
    // No action is given, so the mock's default answer has to be an OK status for the check below
    // to hold.
    EXPECT_CALL(*impl, NotifyBannerStatus(static_cast<BannerStatus>(c.value)));

    EXPECT_TRUE(proxy->NotifyBannerStatus(static_cast<BannerStatus>(c.value)).isOk());
    ::testing::Mock::VerifyAndClearExpectations(impl.get());
  }
}

// Sender and matcher each build their own default record; the two are equal by their views, with
// empty lists and texts on both sides.
TEST_F(ABannerListener, DeliversADefaultAssetAsAnEqualRecord) {
  EXPECT_CALL(*impl, RegisterAsset(looksLike(AssetInfo())));

  EXPECT_TRUE(proxy->RegisterAsset(AssetInfo()).isOk());
}

TEST_F(ABannerListener, DeliversAnAssetWithEveryFieldAndDescriptor) {
  // Three buffer descriptors carry 1 + 2 + 1 = 4 file descriptors, under the seeds 500, 501 and
  // 502.
  const AssetInfo sent = sampleAsset(5, 3);
  EXPECT_CALL(*impl, RegisterAsset(looksLike(sent)));

  EXPECT_TRUE(proxy->RegisterAsset(sent).isOk());
}

// A status can be moved but not copied, so Return needs ByMove, and such an action can run only
// once.
TEST_F(ABannerListener, ReturnsAFailureOfTheImplementationUnchanged) {
  EXPECT_CALL(*impl, NotifyBannerStatus(BannerStatus::SHOWN))
      .WillOnce(Return(ByMove(serviceError(2))));
  EXPECT_CALL(*impl, RegisterAsset(looksLike(AssetInfo())))
      .WillOnce(Return(ByMove(
          ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "no room"))));

  // The status given to the mock has been moved away, so a second one, built alike, serves as the
  // expected value.
  EXPECT_EQ(viewOf(serviceError(2)), viewOf(proxy->NotifyBannerStatus(BannerStatus::SHOWN)));
  EXPECT_EQ(
      viewOf(ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_ARGUMENT, "no room")),
      viewOf(proxy->RegisterAsset(AssetInfo())));
}

TEST_F(ABannerListener, ReportsVersionThreeAndTheInterfaceHash) {
  // Version and hash start from values that differ from the expected ones, so the checks pass only
  // if the calls wrote them.
  int32_t version = 0;
  std::string hash;

  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(proxy->getInterfaceHash(&hash).isOk());

  EXPECT_EQ(3, version);
  EXPECT_EQ("0485c8cf602a438073fa94efb8cb3957893a258d", hash);
  EXPECT_STREQ("vendor.tarvic.hardware.camera.cfgsvr.IRegistryBannerListener",
               IRegistryBannerListener::descriptor);
}

// --- raw requests ---------------------------------------------------------------------

TEST_F(ABannerListenerStub, RefusesAnAbsentAssetWithoutCallingTheImplementation) {
  RawRequest q = request();
  // A zero where the asset's presence marker stands means that no asset follows. Code 2 is
  // RegisterAsset.
  q.int32(0);

  EXPECT_EQ(STATUS_UNEXPECTED_NULL, q.send(2));
  EXPECT_TRUE(q.replyIsEmpty());
}

TEST_F(ABannerListenerStub, TakesAnyNonZeroMarkerAsPresent) {
  for (const int32_t marker : {2, -1}) {
    SCOPED_TRACE(marker);
    // The marker doubles as the seed, so the two rounds send different assets. Marker -1 gives a
    // buffer descriptor with the seed -100, hence the values -99 and 98.
    const AssetInfo sent = sampleAsset(marker, 1);
    EXPECT_CALL(*impl, RegisterAsset(looksLike(sent)));
    RawRequest q = request();
    q.record(sent, marker);

    EXPECT_EQ(STATUS_OK, q.send(2));
    EXPECT_TRUE(q.replyStatus().isOk());
    ::testing::Mock::VerifyAndClearExpectations(impl.get());
  }
}

struct BadRequest {
  transaction_code_t code;
  // This is a plain function pointer, so the lambdas in the rows cannot capture anything; all they
  // need comes in through the request.
  void (*write)(RawRequest& request);
  const char* why;
};
const BadRequest kBadRequests[] = {
    {1, [](RawRequest&) {}, "the status value is missing"},
    {2, [](RawRequest&) {}, "the marker is missing"},
    {2, [](RawRequest& q) { q.int32(1); }, "the record after its marker is missing"},
    {2, [](RawRequest& q) { q.int32(1).int32(0); }, "the record's size is zero"},
    {2,
     [](RawRequest& q) {
       // The asset is marked present and its body starts well, with two texts. The 0 then stands
       // where the marker of the nested client belongs, so the refusal has to come from inside the
       // record.
       q.int32(1).framed([](RawRequest& r) { r.text("a").text("b").int32(0); });
     },
     "the nested client record is absent"},
};

TEST_F(ABannerListenerStub, RefusesAMalformedRequestWithoutCallingTheImplementation) {
  for (const BadRequest& c : kBadRequests) {
    SCOPED_TRACE(c.why);
    RawRequest q = request();
    c.write(q);

    // The rows break off in different ways, so only the refusal is pinned down and not which
    // status it gives.
    EXPECT_NE(STATUS_OK, q.send(c.code));
    EXPECT_TRUE(q.replyIsEmpty());
  }
}

TEST_F(ABannerListenerStub, RepliesWithTheStatusAloneWhenTheImplementationFails) {
  EXPECT_CALL(*impl, NotifyBannerStatus(BannerStatus::HIDDEN))
      .WillOnce(Return(ByMove(serviceError(9))));
  RawRequest q = request();
  q.int32(static_cast<int32_t>(BannerStatus::HIDDEN));

  // The transaction itself succeeds: the failure of the implementation travels inside the reply,
  // as its status header.
  EXPECT_EQ(STATUS_OK, q.send(1));
  EXPECT_EQ(viewOf(serviceError(9)), viewOf(q.replyStatus()));
  // Nothing is left after the status, so no result follows a failure.
  EXPECT_TRUE(q.replyFullyRead());
}

TEST_F(ABannerListenerStub, AnswersUnknownCodesWithAnEmptyReply) {
  // The interface has the methods 1 and 2, so 0 and 3 lie just outside them on either side.
  // 16777213 lies just below the two codes that the meta queries use.
  for (const transaction_code_t code : {0u, 3u, 16777213u}) {
    SCOPED_TRACE(code);
    RawRequest q = request();
    // This argument would suit method 1, so the refusal is due to the code and not to missing
    // data.
    q.int32(1);

    EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, q.send(code));
    EXPECT_TRUE(q.replyIsEmpty());
  }
}

TEST_F(ABannerListenerStub, AnswersTheMetaQueriesWithoutTheImplementation) {
  // Code 16777215 asks for the version and 16777214 for the hash. Each reply has to be read in the
  // order it was written: the status, then the value, then the check that nothing is left.
  RawRequest version = request();
  EXPECT_EQ(STATUS_OK, version.send(16777215));
  EXPECT_TRUE(version.replyStatus().isOk());
  EXPECT_EQ(3, version.replyInt32());
  EXPECT_TRUE(version.replyFullyRead());

  RawRequest hash = request();
  EXPECT_EQ(STATUS_OK, hash.send(16777214));
  EXPECT_TRUE(hash.replyStatus().isOk());
  EXPECT_EQ("0485c8cf602a438073fa94efb8cb3957893a258d", hash.replyText());
  EXPECT_TRUE(hash.replyFullyRead());
}

// --- the default implementation -------------------------------------------------------

using ABannerListenerDefault = ListenerTest;

// The process keeps its default implementation once one is installed, so one test walks
// through the three stages in order: none, a mock that must receive the caller's own
// arguments, and the stock default.
TEST_F(ABannerListenerDefault, TakesOverTheCallsThatThePeerDoesNotKnow) {
  const std::shared_ptr<IRegistryBannerListener> proxy =
      IRegistryBannerListener::fromBinder(peerThatKnowsNoCall(IRegistryBannerListener::descriptor));
  // The cast makes sure that the calls below go through a proxy to the peer; the fallback is the
  // proxy's work.
  ASSERT_NE(nullptr, std::dynamic_pointer_cast<BpRegistryBannerListener>(proxy));
  const StatusView unknown = viewOf(ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION));
  const AssetInfo asset = sampleAsset(1, 1);

  // A default left by an earlier run in the same process, as with repeated tests, makes this stage
  // impossible, so it is then skipped.
  if (IRegistryBannerListener::getDefaultImpl() == nullptr) {
    EXPECT_EQ(unknown, viewOf(proxy->NotifyBannerStatus(BannerStatus::CLICKED)));
    EXPECT_EQ(unknown, viewOf(proxy->RegisterAsset(asset)));
  }

  {
    // A strict mock turns every call without an expectation into a failure, so only the two calls
    // announced here may reach it.
    auto fallback = ndk::SharedRefBase::make<::testing::StrictMock<MockBannerListener>>();
    EXPECT_CALL(*fallback, NotifyBannerStatus(static_cast<BannerStatus>(-5)))
        .WillOnce(Return(ByMove(serviceError(4))));
    // Ref compares addresses: the fallback must be given the caller's own asset and not a copy
    // that went through a parcel.
    EXPECT_CALL(*fallback, RegisterAsset(Ref(asset)));
    ASSERT_TRUE(IRegistryBannerListener::setDefaultImpl(fallback));
    // A null default is refused and leaves the installed one in place, which the next check
    // confirms.
    EXPECT_FALSE(IRegistryBannerListener::setDefaultImpl(nullptr));
    EXPECT_EQ(fallback, IRegistryBannerListener::getDefaultImpl());

    EXPECT_EQ(viewOf(serviceError(4)),
              viewOf(proxy->NotifyBannerStatus(static_cast<BannerStatus>(-5))));
    EXPECT_TRUE(proxy->RegisterAsset(asset).isOk());
  }

  // Installing the stock default takes the mock out of use, so the process does not keep the mock
  // as its default after this test.
  ASSERT_TRUE(IRegistryBannerListener::setDefaultImpl(
      ndk::SharedRefBase::make<IRegistryBannerListenerDefault>()));
  EXPECT_EQ(unknown, viewOf(proxy->NotifyBannerStatus(BannerStatus::CLICKED)));
  EXPECT_EQ(unknown, viewOf(proxy->RegisterAsset(asset)));
}

TEST_F(ABannerListenerDefault, AnswersEveryCallAsUnknown) {
  const auto stock = ndk::SharedRefBase::make<IRegistryBannerListenerDefault>();
  const StatusView unknown = viewOf(ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION));

  EXPECT_EQ(unknown, viewOf(stock->NotifyBannerStatus(BannerStatus::NONE)));
  EXPECT_EQ(unknown, viewOf(stock->RegisterAsset(AssetInfo())));
  // Both outputs start out filled, so the 0 and the empty text below must have been written by the
  // calls.
  int32_t version = -1;
  std::string hash = "not empty";
  EXPECT_TRUE(stock->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(stock->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(0, version);
  EXPECT_EQ("", hash);
  EXPECT_EQ(nullptr, stock->asBinder().get());
  EXPECT_FALSE(stock->isRemote());
}

}  // namespace
}  // namespace cfgsvr_test
