// Calls of every server method through a real proxy, across a request and a reply parcel,
// into the implementation: arguments arrive as sent, results come back only after OK.
#include <climits>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ServerTestSupport.h"

namespace cfgsvr_test {
namespace {

using ::testing::_;
using ::testing::ElementsAre;
using ::testing::Eq;
using ::testing::IsEmpty;
using ::testing::Mock;
using ::testing::Return;
using ::testing::StrictMock;

// Records and handles compare their descriptors by the file they refer to, so what
// arrived equals what was sent although the numbers differ.
MATCHER_P(Equals, sent, "") { return arg == *sent; }

// One call through the proxy: sets what the implementation must receive, makes the call,
// and names the result the caller must then hold (none for methods without a result).
struct Call {
  const char* why;
  // Expects the call on impl first and makes it through proxy second; the other order would meet a
  // strict mock with no expectation. The status returned is the proxy's, not the mock's.
  std::function<ndk::ScopedAStatus(MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result)> run;
  // With nullopt the caller's variable must keep the value it had before the call, which also
  // catches a stray write by a method that has no result.
  std::optional<int32_t> result;
};

// The table is built on the first call and then shared. Its entries keep no state between runs:
// every record, handle and listener is made afresh inside run.
const std::vector<Call>& calls() {
  static const std::vector<Call> kCalls = {
      {"ProcessFDRequest carries an integer, two descriptors with ints, and a text",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         VxFDRequest sent;
         sent.value1 = -7;
         sent.handle = handleOf(2, {1, -2, INT32_MAX});
         sent.text1 = "front camera";
         // Equals keeps only the address of sent. The call ends before this lambda returns, so
         // sent is still alive when it is compared, but no second call may reach this expectation
         // afterwards; the loop clears it before the next case.
         EXPECT_CALL(impl, ProcessFDRequest(Equals(&sent), _)).WillOnce(answer(101));
         return proxy.ProcessFDRequest(sent, result);
       },
       101},
      {"checkIdentifyCode takes nothing and gives a negative result",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         EXPECT_CALL(impl, checkIdentifyCode(_)).WillOnce(answer(-102));
         return proxy.checkIdentifyCode(result);
       },
       -102},
      {"preLaunch carries the smallest integer and has no result",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t*) {
         EXPECT_CALL(impl, preLaunch(INT32_MIN)).WillOnce(answerOk());
         return proxy.preLaunch(INT32_MIN);
       },
       std::nullopt},
      {"registerListener hands over a listener of this process as that object itself",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t*) {
         std::shared_ptr<IVxCamCfgSvrListener> listener =
             ndk::SharedRefBase::make<StrictMock<MockListener>>();
         // Eq compares the two shared pointers by address, so a proxy wrapped around the same
         // listener would not match. The listener is a strict mock too: a call to any of its
         // mocked methods during the handover would fail the test.
         EXPECT_CALL(impl, registerListener(Eq(listener), 7)).WillOnce(answerOk());
         return proxy.registerListener(listener, 7);
       },
       std::nullopt},
      {"sendBlockParam carries two integers and a list with the extremes",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         // The scalars 1 and -1 differ, so swapped arguments would be noticed, and ElementsAre
         // checks the length of the list as well as the order of its values.
         EXPECT_CALL(impl, sendBlockParam(1, -1, ElementsAre(0, INT32_MIN, INT32_MAX, 5), _))
             .WillOnce(answer(105));
         return proxy.sendBlockParam(1, -1, {0, INT32_MIN, INT32_MAX, 5}, result);
       },
       105},
      {"sendBlockParam with an empty list delivers an empty vector",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         // A result of 0 still proves that something was stored, because the caller's variable
         // starts at kUntouched and not at zero.
         EXPECT_CALL(impl, sendBlockParam(0, 0, IsEmpty(), _)).WillOnce(answer(0));
         return proxy.sendBlockParam(0, 0, {}, result);
       },
       0},
      {"sendCommand carries three integers in order",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         EXPECT_CALL(impl, sendCommand(INT32_MIN, 0, INT32_MAX, _)).WillOnce(answer(106));
         return proxy.sendCommand(INT32_MIN, 0, INT32_MAX, result);
       },
       106},
      {"sendStringCommand carries UTF-8 and a long text unchanged",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         const std::string longText(4099, 'x');
         // The middle text is ten bytes long but only four characters, so a length counted in
         // characters would cut it short.
         EXPECT_CALL(
             impl, sendStringCommand("mode", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93", longText, _))
             .WillOnce(answer(INT32_MAX));
         return proxy.sendStringCommand("mode", "\xE6\x97\xA5\xE6\x9C\xAC \xE2\x9C\x93", longText,
                                        result);
       },
       INT32_MAX},
      {"sendStringCommand with three empty texts delivers three empty strings",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         // An empty text is not an absent one: it must arrive as an empty string, whereas the stub
         // fails the read of an absent text.
         EXPECT_CALL(impl, sendStringCommand("", "", "", _)).WillOnce(answer(107));
         return proxy.sendStringCommand("", "", "", result);
       },
       107},
      {"unregisterListener hands over a listener of this process as that object itself",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t*) {
         std::shared_ptr<IVxCamCfgSvrListener> listener =
             ndk::SharedRefBase::make<StrictMock<MockListener>>();
         // No registration comes first. The case checks only that the argument arrives as the same
         // object, not what a server would do with it.
         EXPECT_CALL(impl, unregisterListener(Eq(listener))).WillOnce(answerOk());
         return proxy.unregisterListener(listener);
       },
       std::nullopt},
      {"initLivePhotoParameter takes nothing",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         EXPECT_CALL(impl, initLivePhotoParameter(_)).WillOnce(answer(109));
         return proxy.initLivePhotoParameter(result);
       },
       109},
      {"ProcessLivePhotoRequest carries a descriptor with an int, and an integer",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         VxLivePhotoRequest sent;
         sent.handle = handleOf(1, {9});
         sent.value1 = -3;
         EXPECT_CALL(impl, ProcessLivePhotoRequest(Equals(&sent), _)).WillOnce(answer(110));
         return proxy.ProcessLivePhotoRequest(sent, result);
       },
       110},
      {"FlushLivePhotoSession takes nothing",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         EXPECT_CALL(impl, FlushLivePhotoSession(_)).WillOnce(answer(111));
         return proxy.FlushLivePhotoSession(result);
       },
       111},
      {"ProcessLivePhotoGetTag carries full 64-bit values",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         VxLivePhotoGetTag sent;
         sent.text1 = "tag";
         sent.value1 = -1;
         // The low 32 bits of 4294967296 are all zero, and so are those of INT64_MIN below. Cut to
         // 32 bits, either value would arrive as 0 and fail the comparison.
         sent.value2 = 4294967296LL;
         sent.value3 = INT64_MIN;
         EXPECT_CALL(impl, ProcessLivePhotoGetTag(Equals(&sent), _)).WillOnce(answer(112));
         return proxy.ProcessLivePhotoGetTag(sent, result);
       },
       112},
      {"sendFileDescriptor carries texts, water marks with descriptors, and a handle",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         // The two marks differ in text, in descriptor count (1 and 2) and in ints (none and one),
         // so exchanged elements or a descriptor given to the wrong mark would show. With the
         // separate handle, four descriptors cross in one request.
         std::vector<WaterMarkFileDescriptor> waterMarks(2);
         waterMarks[0].text1 = "logo";
         waterMarks[0].handle = handleOf(1, {});
         waterMarks[1].text1 = "";
         waterMarks[1].handle = handleOf(2, {3});
         const NativeHandle handle = handleOf(1, {4, 5});
         EXPECT_CALL(impl,
                     sendFileDescriptor("wm", Equals(&waterMarks), "tail", Equals(&handle), _))
             .WillOnce(answer(113));
         return proxy.sendFileDescriptor("wm", waterMarks, "tail", handle, result);
       },
       113},
      {"sendFileDescriptor with no water marks and an empty handle",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t* result) {
         const std::vector<WaterMarkFileDescriptor> waterMarks;
         // This handle is present but holds no descriptors and no ints. The stub accepts it,
         // unlike a handle whose marker says it is absent.
         const NativeHandle handle;
         EXPECT_CALL(impl, sendFileDescriptor("", IsEmpty(), "", Equals(&handle), _))
             .WillOnce(answer(-113));
         return proxy.sendFileDescriptor("", waterMarks, "", handle, result);
       },
       -113},
      {"RegisterBannerListener hands over a banner listener of this process as itself",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t*) {
         std::shared_ptr<IRegistryBannerListener> listener =
             ndk::SharedRefBase::make<StrictMock<MockBannerListener>>();
         EXPECT_CALL(impl, RegisterBannerListener(Eq(listener))).WillOnce(answerOk());
         return proxy.RegisterBannerListener(listener);
       },
       std::nullopt},
      {"UnRegisterBannerListener takes nothing",
       [](MockCfgSvr& impl, IVxCamCfgSvr& proxy, int32_t*) {
         // With neither arguments nor a result, the expectation alone shows that the call reached
         // the implementation; an OK status would not prove it.
         EXPECT_CALL(impl, UnRegisterBannerListener()).WillOnce(answerOk());
         return proxy.UnRegisterBannerListener();
       },
       std::nullopt},
  };
  return kCalls;
}

// Must differ from every result the tests let an implementation set, 999 included; otherwise a
// stored result could pass for an untouched one.
constexpr int32_t kUntouched = 0x5EED;

TEST_F(AServer, DeliversTheArgumentsOfEveryMethodIntactAndReturnsItsResult) {
  for (const Call& call : calls()) {
    SCOPED_TRACE(call.why);
    int32_t result = kUntouched;
    ndk::ScopedAStatus status = call.run(*impl, *proxy, &result);
    EXPECT_TRUE(status.isOk()) << status.getDescription();
    // For sendCommand this expects 106; for preLaunch, whose result is nullopt, it expects
    // kUntouched.
    EXPECT_EQ(call.result.value_or(kUntouched), result);
    // All cases share one mock. Verifying here reports a call that never came under the trace of
    // its own case, and clearing drops expectations that still point at locals of the finished
    // run.
    Mock::VerifyAndClearExpectations(impl.get());
  }
}

TEST_F(AServer, SendsZeroWhenTheImplementationAnswersOkWithoutAResult) {
  EXPECT_CALL(*impl, checkIdentifyCode(_)).WillOnce(answerOk());
  // Starts at -1 so that the 0 expected below must have come from the reply and cannot be left
  // over from the initialisation.
  int32_t result = -1;
  EXPECT_TRUE(proxy->checkIdentifyCode(&result).isOk());
  EXPECT_EQ(0, result);
}

// A status the implementation returns instead of OK, and what of it must reach the caller.
struct Failure {
  const char* why;
  // A function rather than a stored status: ScopedAStatus can be moved but not copied, so each use
  // needs a new one.
  std::function<ndk::ScopedAStatus()> make;
  // The next three fields belong together. serviceSpecific is nonzero only with
  // EX_SERVICE_SPECIFIC, and status differs from STATUS_OK only with EX_TRANSACTION_FAILED; an
  // ordinary exception such as EX_ILLEGAL_STATE leaves both at 0.
  binder_exception_t exception;
  int32_t serviceSpecific;
  binder_status_t status;
  const char* message;  // null when not compared
};

const Failure kFailures[] = {
    {"a service-specific error with its message",
     [] { return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(-42, "camera busy"); },
     EX_SERVICE_SPECIFIC, -42, STATUS_OK, "camera busy"},
    {"an exception with its message",
     [] { return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_STATE, "not open"); },
     EX_ILLEGAL_STATE, 0, STATUS_OK, "not open"},
    {"a binder status of the implementation's own",
     [] { return ndk::ScopedAStatus::fromStatus(STATUS_DEAD_OBJECT); }, EX_TRANSACTION_FAILED, 0,
     STATUS_DEAD_OBJECT, nullptr},
};

TEST_F(AServer, ReturnsAFailureStatusUnchangedAndLeavesTheResultUntouched) {
  for (const Failure& failure : kFailures) {
    SCOPED_TRACE(failure.why);
    EXPECT_CALL(*impl, checkIdentifyCode(_)).WillOnce([&](int32_t* result) {
      *result = 999;  // set, but the status is not OK: it must not travel
      return failure.make();
    });
    int32_t result = kUntouched;
    ndk::ScopedAStatus status = proxy->checkIdentifyCode(&result);
    EXPECT_EQ(failure.exception, status.getExceptionCode()) << status.getDescription();
    EXPECT_EQ(failure.serviceSpecific, status.getServiceSpecificError());
    EXPECT_EQ(failure.status, status.getStatus());
    // The guard is needed because EXPECT_STREQ with a null expectation would demand a null message
    // instead of skipping the comparison.
    if (failure.message != nullptr) {
      EXPECT_STREQ(failure.message, status.getMessage());
    }
    // The implementation's 999 must not show up here: the reply to a failure holds the status
    // header alone, and the proxy leaves the caller's variable as it was.
    EXPECT_EQ(kUntouched, result);
    Mock::VerifyAndClearExpectations(impl.get());
  }
}

TEST_F(AServer, ReportsVersionThreeAndTheInterfaceHashThroughTheProxy) {
  int32_t version = 0;
  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_EQ(3, version);
  std::string hash;
  EXPECT_TRUE(proxy->getInterfaceHash(&hash).isOk());
  // One side is a std::string, so this compares the characters and not the pointers.
  EXPECT_EQ(kHash, hash);
}

TEST_F(AServer, RefusesANullResultPointerWithoutSendingTheCall) {
  EXPECT_CALL(*impl, checkIdentifyCode).Times(0);
  // The refusal has to come before the transaction. If the null were noticed only when storing the
  // result, the implementation would already have run and the Times(0) above would fail.
  EXPECT_EQ(STATUS_UNEXPECTED_NULL, proxy->checkIdentifyCode(nullptr).getStatus());
}

// Replies that our stub never sends, from a peer the proxy must not trust.
struct BrokenReply {
  const char* why;
  PeerScript answer;
  // STATUS_OK is 0 and can never be the expected end of a broken reply, which leaves 0 free to
  // mean any failure.
  binder_status_t status;  // what the call ends with; 0 when any failure will do
};

// Returns the status of the write, so a script can pass it straight on as its handler's status.
binder_status_t writeOkHeader(AParcel* out) {
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  return AParcel_writeStatusHeader(out, ok.get());
}

// The rows fail at successive points: with no data the status header cannot be read, with a header
// alone the result is missing, and a failed transaction ends the call with the peer's own status.
const BrokenReply kBrokenReplies[] = {
    {"an empty reply", [](transaction_code_t, const AParcel*, AParcel*) { return STATUS_OK; }, 0},
    {"an OK status without the result",
     [](transaction_code_t, const AParcel*, AParcel* out) { return writeOkHeader(out); }, 0},
    {"a peer that failed the transaction",
     [](transaction_code_t, const AParcel*, AParcel*) { return STATUS_DEAD_OBJECT; },
     STATUS_DEAD_OBJECT},
};

// Has no shared server or proxy, since each row needs a proxy for a peer with its own script.
class AServerProxy : public ServerTest {};

TEST_F(AServerProxy, TurnsABrokenReplyIntoAFailureAndLeavesTheResultUntouched) {
  for (const BrokenReply& c : kBrokenReplies) {
    SCOPED_TRACE(c.why);
    std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(scriptedPeer(c.answer));
    // A null proxy ends the whole test here, not just this row, because the calls below would
    // dereference it.
    ASSERT_NE(nullptr, proxy);
    int32_t result = kUntouched;
    // The scripts ignore code and arguments, so any method would reach them; this one has a
    // result, which the second row needs in order to leave it out.
    ndk::ScopedAStatus status = proxy->sendCommand(1, 2, 3, &result);
    if (c.status == 0) {
      EXPECT_FALSE(status.isOk()) << status.getDescription();
    } else {
      EXPECT_EQ(c.status, status.getStatus());
    }
    // Holds for the second row too, where the header has already been read as OK before the result
    // turns out to be missing.
    EXPECT_EQ(kUntouched, result);
  }
}

}  // namespace
}  // namespace cfgsvr_test
