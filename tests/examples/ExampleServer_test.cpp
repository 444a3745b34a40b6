// The example server's rules in one process: its results, its listener lists and its
// dump. Calls come through parcels as they would from another process.
#include "ExampleServer.h"

#include <climits>
#include <memory>
#include <string>

#include "ForwardingBinder.h"
#include "Handles.h"
#include "InterfaceMocks.h"
#include "LeakCheckedTest.h"

namespace cfgsvr_test {
namespace {

using cfgsvr_example::ExampleServer;
using ::testing::_;
using ::testing::ByMove;
using ::testing::NiceMock;
using ::testing::Return;
namespace cfgsvr = ::aidl::vendor::tarvic::hardware::camera::cfgsvr;

// Runs one example server inside the test process and checks what it answers, whom it calls back
// and what it dumps. Requests go in through proxy and cross a parcel on the way; listener counts
// and the wait for callbacks are asked of server directly. Callbacks arrive on other threads, so
// expectations on a mock are set before the request that triggers them and are settled only after
// waitForCallbacks, at the latest in TearDown. A test that gets a listener registered also
// unregisters it before it ends.
class AnExampleServer : public LeakCheckedTest {
 protected:
  // The listener's binder, made during a test, lives as long as the fixture.
  AnExampleServer() : LeakCheckedTest(Counted::kDescriptorsAndParcels) {}
  // The server calls back from its delivery threads after it has answered; what a test
  // expects of the listeners has happened once they are idle.
  void TearDown() override {
    // An EXPECT and not an ASSERT, so that the base class's TearDown still runs when the wait
    // times out.
    EXPECT_TRUE(server->waitForCallbacks(std::chrono::seconds(10)));
    LeakCheckedTest::TearDown();
  }

  // Passes args as the dump's arguments and returns what was written to a memory file, at most
  // 4096 bytes of it; longer text is cut. The status is compared with expectedDumpStatus, but a
  // mismatch does not stop the text from being returned.
  std::string dump(std::vector<const char*> args = {}) {
    ndk::ScopedFileDescriptor file = memfd("dump");
    EXPECT_EQ(expectedDumpStatus,
              proxy->dump(file.get(), args.data(), static_cast<uint32_t>(args.size())));
    std::string text(4096, '\0');
    // Reads from offset 0 whatever position the writing left behind. A failed read gives -1, which
    // becomes an empty string below.
    ssize_t n = ::pread(file.get(), text.data(), text.size(), 0);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
  }

  // Declared before proxy, whose initializer uses it.
  std::shared_ptr<ExampleServer> server = ndk::SharedRefBase::make<ExampleServer>();
  std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxy = proxyThroughParcels<cfgsvr::IVxCamCfgSvr>(server);
  // NiceMock lets callbacks that a test sets no expectation for pass without a warning, so each
  // test names only those it is about.
  std::shared_ptr<NiceMock<MockListener>> listener =
      ndk::SharedRefBase::make<NiceMock<MockListener>>();
  // A test that wants the dump to fail sets this before it calls dump().
  binder_status_t expectedDumpStatus = STATUS_OK;
};

struct SumCase {
  int32_t a, b, c, sum;
  const char* why;
};
// The last row computes 2147483647 + 1 + 0, which is -2147483648 in 32 bits. The expected value is
// written out because the same signed addition here would overflow and not be a constant
// expression.
constexpr SumCase kSums[] = {
    {1, 2, 3, 6, "small values"},
    {-4, 1, 0, -3, "a negative value"},
    {INT32_MAX, 1, 0, INT32_MIN, "the sum wraps around at 32 bits"},
};

TEST_F(AnExampleServer, AnswersSendCommandWithTheSum) {
  for (const SumCase& c : kSums) {
    SCOPED_TRACE(c.why);
    // Fresh for each row, so the result of the row before cannot pass for this one.
    int32_t result = 0;
    ASSERT_TRUE(proxy->sendCommand(c.a, c.b, c.c, &result).isOk());
    EXPECT_EQ(c.sum, result);
  }
}

TEST_F(AnExampleServer, AnswersEachMethodWithItsDocumentedResult) {
  int32_t result = 0;
  // 10 + 20 + 1 + 2 + 3 = 36: both integers and the block's elements are added.
  ASSERT_TRUE(proxy->sendBlockParam(10, 20, {1, 2, 3}, &result).isOk());
  EXPECT_EQ(36, result);
  ASSERT_TRUE(proxy->sendStringCommand("ab", "", "cde", &result).isOk());
  EXPECT_EQ(5, result) << "the texts' length together";

  cfgsvr::VxFDRequest request;
  request.handle.fds.push_back(memfd());
  // pwrite leaves the file position at 0, so the 7 bytes lie ahead of it for whoever receives the
  // descriptor.
  ASSERT_EQ(7, ::pwrite(request.handle.fds[0].get(), "1234567", 7, 0));
  ASSERT_TRUE(proxy->ProcessFDRequest(request, &result).isOk());
  EXPECT_EQ(7, result) << "the bytes of the request's files";

  cfgsvr::VxLivePhotoGetTag tag;
  // 4294967296 + 5 = 4294967301, whose low 32 bits are 5. The shift needs the 64-bit type;
  // shifting a 32-bit one by 32 is undefined.
  tag.value1 = int64_t{1} << 32;
  tag.value2 = 5;
  ASSERT_TRUE(proxy->ProcessLivePhotoGetTag(tag, &result).isOk());
  EXPECT_EQ(5, result) << "the sum cut to 32 bits";

  // result still holds 5 from the call before, so the 0 has to come from this answer.
  ASSERT_TRUE(proxy->checkIdentifyCode(&result).isOk());
  EXPECT_EQ(0, result) << "no listener reported anything";
}

TEST_F(AnExampleServer, NumbersLivePhotoSessionsAndRefusesRequestsOutsideOne) {
  int32_t result = 0;
  cfgsvr::VxLivePhotoRequest request;
  // No session has been opened yet, so both the request and the flush are refused with an
  // exception.
  ndk::ScopedAStatus refused = proxy->ProcessLivePhotoRequest(request, &result);
  EXPECT_EQ(EX_ILLEGAL_STATE, refused.getExceptionCode());
  EXPECT_EQ(EX_ILLEGAL_STATE, proxy->FlushLivePhotoSession(&result).getExceptionCode());

  ASSERT_TRUE(proxy->initLivePhotoParameter(&result).isOk());
  EXPECT_EQ(1, result);
  ASSERT_TRUE(proxy->ProcessLivePhotoRequest(request, &result).isOk());
  ASSERT_TRUE(proxy->ProcessLivePhotoRequest(request, &result).isOk());
  EXPECT_EQ(2, result) << "requests in the session so far";
  // The flush answers with the number of requests the session took, here the two above.
  ASSERT_TRUE(proxy->FlushLivePhotoSession(&result).isOk());
  EXPECT_EQ(2, result);
  ASSERT_TRUE(proxy->initLivePhotoParameter(&result).isOk());
  EXPECT_EQ(2, result) << "the second session";
}

TEST_F(AnExampleServer, CallsEveryRegisteredListenerBack) {
  auto other = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  // 6 is the sum 1 + 2 + 3 of the command sent below; the callback carries the command's result.
  EXPECT_CALL(*listener, onUpdateSpoolingCaptureRunningStatusCb(6)).Times(1);
  EXPECT_CALL(*other, onUpdateSpoolingCaptureRunningStatusCb(6)).Times(1);
  ASSERT_TRUE(proxy->registerListener(listener, 1).isOk());
  ASSERT_TRUE(proxy->registerListener(other, 2).isOk());
  int32_t result = 0;
  EXPECT_TRUE(proxy->sendCommand(1, 2, 3, &result).isOk());
  // sendCommand may return before its callbacks have run, so one already due has to survive the
  // unregistering for the expectations above to hold.
  ASSERT_TRUE(proxy->unregisterListener(listener).isOk());
  ASSERT_TRUE(proxy->unregisterListener(other).isOk());
}

TEST_F(AnExampleServer, KeepsAListenerRegisteredTwiceOnceAndDropsItOnUnregister) {
  // Once in spite of two registrations and two commands: the duplicate adds no second callback,
  // and the command after the unregistering adds none either.
  EXPECT_CALL(*listener, onUpdateSpoolingCaptureRunningStatusCb(_)).Times(1);
  EXPECT_CALL(*listener, onUnRegisterSpoolingCaptureTaskCb(_)).Times(1);
  ASSERT_TRUE(proxy->registerListener(listener, 1).isOk());
  ASSERT_TRUE(proxy->registerListener(listener, 1).isOk());
  EXPECT_EQ(1u, server->listenerCount());
  int32_t result = 0;
  ASSERT_TRUE(proxy->sendCommand(1, 2, 3, &result).isOk());
  ASSERT_TRUE(proxy->unregisterListener(listener).isOk());
  ASSERT_TRUE(proxy->unregisterListener(listener).isOk()) << "a second time is no error";
  EXPECT_EQ(0u, server->listenerCount());
  ASSERT_TRUE(proxy->sendCommand(1, 2, 3, &result).isOk());
}

TEST_F(AnExampleServer, RefusesAnEmptyListener) {
  EXPECT_EQ(EX_ILLEGAL_ARGUMENT, proxy->registerListener(nullptr, 1).getExceptionCode());
  EXPECT_EQ(EX_ILLEGAL_ARGUMENT, proxy->RegisterBannerListener(nullptr).getExceptionCode());
}

TEST_F(AnExampleServer, ServesARequestWhoseCallbackFailsAndCountsTheFailure) {
  // A status can be moved but not copied, hence ByMove, and hence WillOnce, as the value can be
  // given away a single time. WillOnce also expects exactly one call.
  EXPECT_CALL(*listener, onUpdateSpoolingCaptureRunningStatusCb(_))
      .WillOnce(Return(ByMove(ndk::ScopedAStatus::fromExceptionCode(EX_ILLEGAL_STATE))));
  ASSERT_TRUE(proxy->registerListener(listener, 1).isOk());
  int32_t result = 0;
  EXPECT_TRUE(proxy->sendCommand(1, 2, 3, &result).isOk());
  EXPECT_EQ(6, result);
  // The failure is counted when the callback has run, which may be after sendCommand returned; a
  // dump without this wait could come too early.
  ASSERT_TRUE(server->waitForCallbacks(std::chrono::seconds(10)));
  // A failed callback counts as made too. The dump comes before the unregistering, which makes a
  // callback of its own and could change the numbers.
  EXPECT_NE(std::string::npos, dump({"calls"}).find("callbacks made: 1, failed: 1"));
  ASSERT_TRUE(proxy->unregisterListener(listener).isOk());
}

TEST_F(AnExampleServer, GreetsABannerListenerAndDismissesTheCallersOnes) {
  auto banner = ndk::SharedRefBase::make<NiceMock<MockBannerListener>>();
  ::testing::InSequence inOrder;
  EXPECT_CALL(*banner, RegisterAsset(_)).Times(1);
  EXPECT_CALL(*banner, NotifyBannerStatus(BannerStatus::SHOWN)).Times(1);
  EXPECT_CALL(*banner, NotifyBannerStatus(BannerStatus::DISMISSED)).Times(1);
  ASSERT_TRUE(proxy->RegisterBannerListener(banner).isOk());
  EXPECT_EQ(1u, server->bannerListenerCount());
  // The call names no listener; one call is enough to drop the banner listener registered above.
  ASSERT_TRUE(proxy->UnRegisterBannerListener().isOk());
  EXPECT_EQ(0u, server->bannerListenerCount());
}

TEST_F(AnExampleServer, KeepsItsOwnDuplicatesOfTheWatermarksAndReplacesThem) {
  std::vector<cfgsvr::WaterMarkFileDescriptor> marks(1);
  marks[0].text1 = "logo";
  marks[0].handle = handleOf(1);
  int32_t result = 0;
  // One descriptor in the watermark and two in the last handle make 3. Only the watermark's is
  // kept afterwards, as the dump below shows.
  ASSERT_TRUE(proxy->sendFileDescriptor("a", marks, "b", handleOf(2), &result).isOk());
  EXPECT_EQ(3, result) << "the descriptors received";
  // Counted while marks still holds its own descriptor, which stays open through the second count
  // as well, so the difference is the server's duplicate alone.
  const size_t held = openDescriptorCount();
  EXPECT_NE(std::string::npos, dump({"descriptors"}).find("descriptors held: 1\n"));
  EXPECT_NE(std::string::npos, dump({"descriptors"}).find("watermark \"logo\": fd "));

  // An empty list replaces the old watermarks and does not leave them in place.
  ASSERT_TRUE(proxy->sendFileDescriptor("a", {}, "b", handleOf(0), &result).isOk());
  EXPECT_EQ(0, result);
  EXPECT_EQ(held - 1, openDescriptorCount()) << "the replaced duplicate was closed";
  EXPECT_NE(std::string::npos, dump({"descriptors"}).find("descriptors held: 0\n"));
}

TEST_F(AnExampleServer, DumpsItsListenersCallsAndState) {
  ASSERT_TRUE(proxy->registerListener(listener, 7).isOk());
  int32_t result = 0;
  ASSERT_TRUE(proxy->sendCommand(1, 2, 3, &result).isOk());
  ASSERT_TRUE(proxy->initLivePhotoParameter(&result).isOk());
  const std::string text = dump();

  EXPECT_NE(std::string::npos, text.find("listeners: 1\n")) << text;
  EXPECT_NE(std::string::npos, text.find(", value 7\n")) << text;
  // The three are registerListener, sendCommand and initLivePhotoParameter; the dump does not
  // count itself.
  EXPECT_NE(std::string::npos, text.find("calls served: 3\n")) << text;
  EXPECT_NE(std::string::npos, text.find("  sendCommand: 1\n")) << text;
  EXPECT_NE(std::string::npos, text.find("live photo session: 1, 0 requests")) << text;
  EXPECT_EQ(std::string::npos, dump({"calls"}).find("listeners:")) << "only the section asked";
  ASSERT_TRUE(proxy->unregisterListener(listener).isOk());
}

TEST_F(AnExampleServer, NamesAnUnknownDumpSectionAndFails) {
  expectedDumpStatus = STATUS_BAD_VALUE;
  // A known section ahead of the unknown one does not save the call, and the message is written
  // although the status is an error.
  EXPECT_NE(std::string::npos,
            dump({"calls", "everything"}).find("unknown section \"everything\""));
}

}  // namespace
}  // namespace cfgsvr_test
