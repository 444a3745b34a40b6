// What the server's stub and proxy tell about a request or reply they cannot read: the
// path from the method to the value that failed, in the stub's one log line and for the
// proxy's caller.
#include <SyslogRecorder.h>
#include <android/binder_host.h>
#include <cfgsvr/Diagnostics.h>
#include <syslog.h>

#include <functional>
#include <string>

#include "ServerTestSupport.h"

namespace cfgsvr_test {
namespace {

using ::testing::StrictMock;

// The mock is strict, so a call that reaches the implementation without an expectation fails the
// test. A refused request therefore has to stop in the stub, before the method is dispatched.
class AServerThatCannotReadARequest : public ServerTest {
 protected:
  std::shared_ptr<StrictMock<MockCfgSvr>> impl = ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
  ndk::SpAIBinder binder = impl->asBinder();
};

// Where a descriptor object belongs, a plain integer; integers follow so that the parcel
// holds enough bytes for a descriptor.
void handleWithoutItsDescriptor(RawRequest& r) {
  // The outer 1 marks the handle present and the 1 inside the frame announces one descriptor, so
  // reading gets as far as fds[0] and fails there, not earlier.
  r.int32(1).framed([](RawRequest& h) { h.int32(1).int32(7).int32(0).int32(0).int32(0); });
}

struct RequestPath {
  const char* why;
  uint32_t code;
  std::function<void(RawRequest&)> write;
  // Null where the status that ends the path is not fixed; the test then checks just the start of
  // the path.
  const char* expected;
};

// Each row writes readable values up to one chosen spot, so the path that comes back names that
// spot and not something before it.
const RequestPath kRequestPaths[] = {
    {"a top-level argument", kSendCommand, [](RawRequest& r) { r.int32(1).int32(2); },
     "IVxCamCfgSvr.sendCommand: value3: STATUS_NOT_ENOUGH_DATA"},
    // A record of size 64 that holds value1 and no more.
    {"a field of a record argument", kProcessFDRequest,
     [](RawRequest& r) { r.int32(1).int32(64).int32(5); },
     "IVxCamCfgSvr.ProcessFDRequest: request.handle: STATUS_NOT_ENOUGH_DATA"},
    {"an element of a vector argument", kSendFileDescriptor,
     [](RawRequest& r) {
       // Two water marks are announced: the first is whole, the 0 marks the second absent. The
       // failure is therefore at index 1, and the text and handle after it are well formed so that
       // they cannot be the cause.
       r.text("a").int32(2).record(WaterMarkFileDescriptor()).int32(0).text("b").record(
           NativeHandle());
     },
     "IVxCamCfgSvr.sendFileDescriptor: waterMarks[1]: STATUS_UNEXPECTED_NULL"},
    {"a descriptor of a record inside a vector", kSendFileDescriptor,
     [](RawRequest& r) {
       // Four are announced and three default records written, which leaves the broken one at
       // index 3.
       r.text("a").int32(4);
       for (int i = 0; i < 3; ++i) r.record(WaterMarkFileDescriptor());
       r.int32(1).framed([](RawRequest& w) {
         w.text("logo");
         handleWithoutItsDescriptor(w);
       });
       r.text("b").record(NativeHandle());
     },
     "IVxCamCfgSvr.sendFileDescriptor: waterMarks[3].handle.fds[0]: STATUS_BAD_VALUE"},
    {"a descriptor of a handle argument", kSendFileDescriptor,
     [](RawRequest& r) {
       // The first text, an empty vector and the second text are read without trouble, so the
       // handle is the first value that can fail.
       r.text("a").int32(0).text("b");
       handleWithoutItsDescriptor(r);
     },
     "IVxCamCfgSvr.sendFileDescriptor: handle.fds[0]: STATUS_BAD_VALUE"},
    {"a listener reference", kRegisterListener, [](RawRequest& r) { r.int32(0).int32(7); },
     nullptr},
};

TEST_F(AServerThatCannotReadARequest, LogsOneLineWithThePathToTheValueThatFailed) {
  for (const RequestPath& c : kRequestPaths) {
    SCOPED_TRACE(c.why);
    // Made anew for each case, so that the count of one line below covers this request alone.
    SyslogRecorder log;
    RawRequest r(binder);
    c.write(r);
    const binder_status_t status = r.send(c.code).status;
    EXPECT_NE(STATUS_OK, status);

    // Taken before the next case sends its request, since the call tells of the latest failure.
    // The same text must then appear in the log line.
    const std::string path = ABinderHost_lastDecodeFailure();
    if (c.expected != nullptr) {
      EXPECT_EQ(c.expected, path);
    } else {
      // The status of a foreign object read as a binder is the platform's; the place is ours.
      EXPECT_EQ(0u, path.rfind("IVxCamCfgSvr.registerListener: listener: ", 0)) << path;
    }
    // An assertion and not an expectation, because the next lines index the first entry.
    ASSERT_EQ(1u, log.lines().size());
    EXPECT_EQ(LOG_WARNING, log.lines()[0].priority);
    EXPECT_EQ("refused a request: " + path, log.lines()[0].text);
  }
}

TEST_F(AServerThatCannotReadARequest, LogsNothingForARequestItReads) {
  // Three integers are what sendCommand reads; the first row of the table above sends two and
  // fails at value3.
  EXPECT_CALL(*impl, sendCommand(1, 2, 3, testing::_)).WillOnce(answer(6));
  SyslogRecorder log;
  EXPECT_EQ(STATUS_OK, RawRequest(binder).int32(1).int32(2).int32(3).send(kSendCommand).status);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(AServerThatCannotReadARequest, GivesTheSamePathThroughTheLibrarysOwnCall) {
  // One integer where three are needed, so this request fails at its second value.
  RawRequest(binder).int32(1).send(kSendCommand);
  uint64_t failures = 0;
  // The std::string on the left makes this a comparison of text, not of two pointers.
  EXPECT_EQ(std::string(ABinderHost_lastDecodeFailure()), ACfgsvr_lastDecodeFailure(&failures));
  // No exact number is expected, so failures counted earlier in the same process do not disturb
  // the test.
  EXPECT_GT(failures, 0u);
}

// An OK status header and then nothing: no result to read.
binder_status_t okAndNothingElse(transaction_code_t, const AParcel*, AParcel* out) {
  ndk::ScopedAStatus ok = ndk::ScopedAStatus::ok();
  return AParcel_writeStatusHeader(out, ok.get());
}

TEST(AProxyThatCannotReadAReply, LetsItsCallerAskWhichOutputFailed) {
  // The peer gives the same reply whatever the code, so one proxy serves both methods below. The
  // second check also shows that a later failure replaces the earlier path.
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(scriptedPeer(okAndNothingElse));
  int32_t result = -1;
  EXPECT_EQ(STATUS_NOT_ENOUGH_DATA, proxy->sendCommand(1, 2, 3, &result).getStatus());
  EXPECT_EQ(std::string("IVxCamCfgSvr.sendCommand: result: STATUS_NOT_ENOUGH_DATA"),
            ABinderHost_lastDecodeFailure());

  std::string hash;
  EXPECT_EQ(STATUS_NOT_ENOUGH_DATA, proxy->getInterfaceHash(&hash).getStatus());
  EXPECT_EQ(std::string("IVxCamCfgSvr.getInterfaceHash: result: STATUS_NOT_ENOUGH_DATA"),
            ABinderHost_lastDecodeFailure());
}

TEST(AProxyThatCannotReadAReply, NamesTheStatusHeaderWhenTheReplyHasNone) {
  // The transaction itself succeeds with an empty reply, so the error can come only from the proxy
  // reading the status header.
  std::shared_ptr<IVxCamCfgSvr> proxy = IVxCamCfgSvr::fromBinder(
      scriptedPeer([](transaction_code_t, const AParcel*, AParcel*) { return STATUS_OK; }));
  int32_t result = -1;
  EXPECT_NE(STATUS_OK, proxy->checkIdentifyCode(&result).getStatus());
  // A search with rfind from position 0 finds the text only at the very start, so this tests the
  // prefix and leaves the status after it open.
  EXPECT_EQ(0u, std::string(ABinderHost_lastDecodeFailure())
                    .rfind("IVxCamCfgSvr.checkIdentifyCode: (reply status header): ", 0))
      << ABinderHost_lastDecodeFailure();
  // The caller's variable keeps its value when the reply cannot be read.
  EXPECT_EQ(-1, result);
}

TEST(TheMethodNames, AreTheInterfacesOwnByCode) {
  EXPECT_STREQ("sendFileDescriptor",
               ACfgsvr_methodName(IVxCamCfgSvr::descriptor, kSendFileDescriptor));
  EXPECT_STREQ("getInterfaceVersion",
               ACfgsvr_methodName(IVxCamCfgSvr::descriptor, kGetInterfaceVersion));
  // Zero and the code just after kUnRegisterBannerListener have no method, and the lookup answers
  // null for them. A valid code under a foreign or null descriptor gets null as well.
  EXPECT_EQ(nullptr, ACfgsvr_methodName(IVxCamCfgSvr::descriptor, 0));
  EXPECT_EQ(nullptr, ACfgsvr_methodName(IVxCamCfgSvr::descriptor, kUnRegisterBannerListener + 1));
  EXPECT_EQ(nullptr, ACfgsvr_methodName("some.other.IInterface", kSendCommand));
  EXPECT_EQ(nullptr, ACfgsvr_methodName(nullptr, kSendCommand));
}

}  // namespace
}  // namespace cfgsvr_test
