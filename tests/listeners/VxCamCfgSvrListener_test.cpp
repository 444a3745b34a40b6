// The camera configuration listener through a real proxy and the stub: every callback's
// arguments, the int32 results, the out vector of the system-status query and the
// default-implementation fallback.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "MockListeners.h"

namespace cfgsvr_test {
namespace {

using ::testing::_;
using ::testing::ByMove;
using ::testing::ElementsAre;
using ::testing::Invoke;
using ::testing::IsEmpty;
using ::testing::Ref;
using ::testing::Return;

// The hash is compared twice: with what the proxy reports and with the constant of the interface.
constexpr const char* kHash = "0485c8cf602a438073fa94efb8cb3957893a258d";

// The rows include an empty key and an empty value, which must not be dropped or taken as absent.
// Each call builds a new, equal list, so one can go into the expectation and another into the
// call.
std::vector<StringKeyValue> spoolingParameters() {
  std::vector<StringKeyValue> v;
  v.push_back(keyValue("mode", "burst"));
  v.push_back(keyValue("", "an empty key is still a key"));
  v.push_back(keyValue("count", ""));
  return v;
}

TEST_F(AListener, DeliversImageStreamsWithEveryFieldAndDescriptor) {
  std::vector<ImageStream> streams;
  // The streams carry 0, 1 and 3 file descriptors. The first has none, so a reader that gave it
  // one would shift the descriptors of the streams after it.
  streams.push_back(sampleStream(1, 0));
  streams.push_back(sampleStream(2, 1));
  streams.push_back(sampleStream(3, 3));
  EXPECT_CALL(*impl, onVxImageStreamCompleted(looksLike(streams)));

  EXPECT_TRUE(proxy->onVxImageStreamCompleted(streams).isOk());
}

TEST_F(AListener, DeliversPostProcessingResultsInAListAndAlone) {
  std::vector<VxPostProcResult> results;
  // The first result has no buffer descriptors. The second has three, which hold 1 + 2 + 1 = 4
  // file descriptors.
  results.push_back(samplePostProcResult(1, 0));
  results.push_back(samplePostProcResult(2, 3));
  // The record sent alone uses a seed of its own, so it cannot be mistaken for an element of the
  // list.
  const VxPostProcResult single = samplePostProcResult(3, 2);
  EXPECT_CALL(*impl, onVxMMPostProcCompleted(looksLike(results)));
  EXPECT_CALL(*impl, onVxPostProcCompleted(looksLike(single)));

  EXPECT_TRUE(proxy->onVxMMPostProcCompleted(results).isOk());
  EXPECT_TRUE(proxy->onVxPostProcCompleted(single).isOk());
}

TEST_F(AListener, DeliversEmptyListsAndDefaultRecordsAsSent) {
  // An empty list has to arrive as a list without elements. It must not be refused like an absent
  // one.
  EXPECT_CALL(*impl, onVxImageStreamCompleted(IsEmpty()));
  EXPECT_CALL(*impl, onVxMMPostProcCompleted(IsEmpty()));
  EXPECT_CALL(*impl, onRegisterSpoolingCaptureTaskCb(IsEmpty(), _));
  EXPECT_CALL(*impl, onStartSpoolingCaptureTaskCb(IsEmpty(), _));
  EXPECT_CALL(*impl, onVxPostProcCompleted(looksLike(VxPostProcResult())));
  EXPECT_CALL(*impl, onVxLivePhotoCompleted(looksLike(VxLivePhotoResult())));
  EXPECT_CALL(*impl, onVxLivePhotoInit(looksLike(ImageBufferInfo())));
  EXPECT_CALL(*impl, onVxLivePhotoAlgoTagResult(looksLike(VxLivePhotoGetTagResult())));
  // The variable only gives the two task callbacks somewhere to put their result; the value is
  // checked in the tests of the results below.
  int32_t result = 0;

  EXPECT_TRUE(proxy->onVxImageStreamCompleted({}).isOk());
  EXPECT_TRUE(proxy->onVxMMPostProcCompleted({}).isOk());
  EXPECT_TRUE(proxy->onRegisterSpoolingCaptureTaskCb({}, &result).isOk());
  EXPECT_TRUE(proxy->onStartSpoolingCaptureTaskCb({}, &result).isOk());
  EXPECT_TRUE(proxy->onVxPostProcCompleted(VxPostProcResult()).isOk());
  EXPECT_TRUE(proxy->onVxLivePhotoCompleted(VxLivePhotoResult()).isOk());
  EXPECT_TRUE(proxy->onVxLivePhotoInit(ImageBufferInfo()).isOk());
  EXPECT_TRUE(proxy->onVxLivePhotoAlgoTagResult(VxLivePhotoGetTagResult()).isOk());
}

TEST_F(AListener, DeliversTheLivePhotoRecords) {
  // These samples hold wide integers as well: with seed 7 the first two int64 fields lie seven
  // away from the ends of their range.
  const VxLivePhotoResult result = sampleLivePhotoResult(7);
  const ImageBufferInfo info = sampleBufferInfo(8);
  const VxLivePhotoGetTagResult tag = sampleTagResult(9);
  EXPECT_CALL(*impl, onVxLivePhotoCompleted(looksLike(result)));
  EXPECT_CALL(*impl, onVxLivePhotoInit(looksLike(info)));
  EXPECT_CALL(*impl, onVxLivePhotoAlgoTagResult(looksLike(tag)));

  EXPECT_TRUE(proxy->onVxLivePhotoCompleted(result).isOk());
  EXPECT_TRUE(proxy->onVxLivePhotoInit(info).isOk());
  EXPECT_TRUE(proxy->onVxLivePhotoAlgoTagResult(tag).isOk());
}

struct IntAndText {
  int32_t value;
  std::string text;
  const char* why;
};
// The character row takes 3 + 3 + 1 + 4 = 11 bytes. The last row gives its length, 4 + 1 + 6 = 11,
// because a string built from the bare literal would end at the zero byte and hold only four
// characters.
const IntAndText kIntsAndTexts[] = {
    {INT32_MIN, "", "the smallest integer and an empty text, which is not an absent one"},
    {-1, "x", "minus one and a single character"},
    {0, "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x93\xB7", "zero and three- and four-byte UTF-8"},
    {INT32_MAX, std::string(70000, 'q'), "the largest integer and a text of many pages"},
    {42, std::string("zero\0inside", 11), "a zero byte inside the text"},
};

TEST_F(AListener, DeliversIntegersAndTextsUnchanged) {
  for (const IntAndText& c : kIntsAndTexts) {
    SCOPED_TRACE(c.why);
    EXPECT_CALL(*impl, onVxPostQlumeReportData(c.value, c.text));
    EXPECT_CALL(*impl, onVxPostCamData(c.value, c.text));
    // This callback takes the text first and the integer second, the reverse of the two above.
    EXPECT_CALL(*impl, onVxWaterMarkAddResult(c.text, c.value));

    EXPECT_TRUE(proxy->onVxPostQlumeReportData(c.value, c.text).isOk());
    EXPECT_TRUE(proxy->onVxPostCamData(c.value, c.text).isOk());
    EXPECT_TRUE(proxy->onVxWaterMarkAddResult(c.text, c.value).isOk());
    ::testing::Mock::VerifyAndClearExpectations(impl.get());
  }
}

TEST_F(AListener, DeliversStatusValuesUnchanged) {
  // Both ends of the int32 range and the values around zero are sent, so a change of sign or a
  // narrower type on the way would show.
  for (const int32_t value : {INT32_MIN, -1, 0, 1, INT32_MAX}) {
    SCOPED_TRACE(value);
    // The three expectations hold the same number but name different methods, so a call that ends
    // up in the wrong callback fails.
    EXPECT_CALL(*impl, onVxPostProcStatus(value));
    EXPECT_CALL(*impl, onVxLivePhotoFlush(value));
    EXPECT_CALL(*impl, onUpdateSpoolingCaptureRunningStatusCb(value));

    EXPECT_TRUE(proxy->onVxPostProcStatus(value).isOk());
    EXPECT_TRUE(proxy->onVxLivePhotoFlush(value).isOk());
    EXPECT_TRUE(proxy->onUpdateSpoolingCaptureRunningStatusCb(value).isOk());
    ::testing::Mock::VerifyAndClearExpectations(impl.get());
  }
}

TEST_F(AListener, DeliversTheSpoolingParametersToBothTaskCallbacks) {
  const std::vector<StringKeyValue> sent = spoolingParameters();
  // The same list goes to both callbacks, so a difference between the two can only come from their
  // own transactions.
  EXPECT_CALL(*impl, onRegisterSpoolingCaptureTaskCb(looksLike(sent), _));
  EXPECT_CALL(*impl, onStartSpoolingCaptureTaskCb(looksLike(sent), _));
  int32_t result = 0;

  EXPECT_TRUE(proxy->onRegisterSpoolingCaptureTaskCb(sent, &result).isOk());
  EXPECT_TRUE(proxy->onStartSpoolingCaptureTaskCb(sent, &result).isOk());
}

TEST_F(AListener, ReturnsAFailureOfTheImplementationUnchanged) {
  struct Failure {
    // A function is stored instead of a status because a status can only be moved and two equal
    // ones are needed: one for the mock to return and one to compare with.
    ndk::ScopedAStatus (*make)();
    const char* why;
  };
  const Failure failures[] = {
      {[] { return serviceError(-7); }, "a service-specific error with its message"},
      {[] { return ndk::ScopedAStatus::fromExceptionCodeWithMessage(EX_ILLEGAL_STATE, "busy"); },
       "an exception with its message"},
      {[] { return ndk::ScopedAStatus::fromExceptionCode(EX_UNSUPPORTED_OPERATION); },
       "an exception without a message"},
      {[] { return ndk::ScopedAStatus::fromStatus(STATUS_NO_MEMORY); }, "a binder status code"},
  };
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.why);
    EXPECT_CALL(*impl, onVxPostProcStatus(3)).WillOnce(Return(ByMove(f.make())));
    // The views are compared, so the failure has to come back in the same form and not merely as
    // some failure.
    EXPECT_EQ(viewOf(f.make()), viewOf(proxy->onVxPostProcStatus(3)));
    ::testing::Mock::VerifyAndClearExpectations(impl.get());
  }
}

// The five callbacks with an int32 result, called alike.
using ResultBody = std::function<ndk::ScopedAStatus(int32_t*)>;
// The row hides what differs between the methods: expect installs a body on the mock and call
// makes the matching call through the proxy. The three tests below can therefore treat methods
// with and without a list argument alike.
struct ResultMethod {
  const char* name;
  // The body is taken by value because the action keeps it and runs it later, when the call
  // arrives.
  void (*expect)(MockListener& impl, ResultBody body);
  ndk::ScopedAStatus (*call)(IVxCamCfgSvrListener& proxy, int32_t* result);
};
const ResultMethod kResultMethods[] = {
    {"onRegisterSystemStatusCb",
     [](MockListener& m, ResultBody body) {
       // The mocked method takes just the result pointer, so the body fits it as it is.
       EXPECT_CALL(m, onRegisterSystemStatusCb(_)).WillOnce(Invoke(body));
     },
     [](IVxCamCfgSvrListener& p, int32_t* r) { return p.onRegisterSystemStatusCb(r); }},
    {"onUnRegisterSystemStatusCb",
     [](MockListener& m, ResultBody body) {
       EXPECT_CALL(m, onUnRegisterSystemStatusCb(_)).WillOnce(Invoke(body));
     },
     [](IVxCamCfgSvrListener& p, int32_t* r) { return p.onUnRegisterSystemStatusCb(r); }},
    {"onRegisterSpoolingCaptureTaskCb",
     [](MockListener& m, ResultBody body) {
       // The mocked method also takes the list, which the body does not expect. The matcher checks
       // the list and the lambda then passes on only the result pointer.
       EXPECT_CALL(m, onRegisterSpoolingCaptureTaskCb(looksLike(spoolingParameters()), _))
           .WillOnce([body](const std::vector<StringKeyValue>&, int32_t* r) { return body(r); });
     },
     [](IVxCamCfgSvrListener& p, int32_t* r) {
       // This list has to equal the one that the expectation above builds, so both come from the
       // same function.
       return p.onRegisterSpoolingCaptureTaskCb(spoolingParameters(), r);
     }},
    {"onUnRegisterSpoolingCaptureTaskCb",
     [](MockListener& m, ResultBody body) {
       EXPECT_CALL(m, onUnRegisterSpoolingCaptureTaskCb(_)).WillOnce(Invoke(body));
     },
     [](IVxCamCfgSvrListener& p, int32_t* r) { return p.onUnRegisterSpoolingCaptureTaskCb(r); }},
    {"onStartSpoolingCaptureTaskCb",
     [](MockListener& m, ResultBody body) {
       EXPECT_CALL(m, onStartSpoolingCaptureTaskCb(looksLike(spoolingParameters()), _))
           .WillOnce([body](const std::vector<StringKeyValue>&, int32_t* r) { return body(r); });
     },
     [](IVxCamCfgSvrListener& p, int32_t* r) {
       return p.onStartSpoolingCaptureTaskCb(spoolingParameters(), r);
     }},
};

TEST_F(AListener, ReturnsTheResultThatTheImplementationSets) {
  for (const ResultMethod& m : kResultMethods) {
    // Zero is left out because it is also the result when nothing is set; the next test deals with
    // it.
    for (const int32_t value : {INT32_MIN, -1, 1, INT32_MAX}) {
      SCOPED_TRACE(std::string(m.name) + " setting " + std::to_string(value));
      m.expect(*impl, [value](int32_t* r) {
        *r = value;
        return ok();
      });
      // The starting value 77 is none of the values sent, so a result that was never written
      // cannot pass.
      int32_t result = 77;
      EXPECT_TRUE(m.call(*proxy, &result).isOk());
      EXPECT_EQ(value, result);
      ::testing::Mock::VerifyAndClearExpectations(impl.get());
    }
  }
}

TEST_F(AListener, ReturnsZeroWhenTheImplementationSucceedsWithoutSettingTheResult) {
  for (const ResultMethod& m : kResultMethods) {
    SCOPED_TRACE(m.name);
    m.expect(*impl, [](int32_t* r) {
      // The check runs inside the call, on the variable that the stub hands to the implementation.
      // The caller's 77 does not travel.
      EXPECT_EQ(0, *r) << "the implementation starts from a result of 0";
      return ok();
    });
    int32_t result = 77;
    EXPECT_TRUE(m.call(*proxy, &result).isOk());
    // An OK reply always carries a result, so the caller's 77 is replaced by the 0 that the
    // implementation left in place.
    EXPECT_EQ(0, result);
    ::testing::Mock::VerifyAndClearExpectations(impl.get());
  }
}

// Three values are in play: the implementation writes 42 and fails, the reply holds only the
// status, and the caller keeps its 77.
TEST_F(AListener, LeavesTheCallersResultAloneWhenTheImplementationFails) {
  for (const ResultMethod& m : kResultMethods) {
    SCOPED_TRACE(m.name);
    m.expect(*impl, [](int32_t* r) {
      *r = 42;
      return serviceError(5);
    });
    int32_t result = 77;
    EXPECT_EQ(viewOf(serviceError(5)), viewOf(m.call(*proxy, &result)));
    EXPECT_EQ(77, result);
    ::testing::Mock::VerifyAndClearExpectations(impl.get());
  }
}

// --- the out vector of onGetSystemStatusCb ----------------------------------------------

std::vector<StringKeyValue> callersStatus() {
  // The records are filled so that the tests can tell whether the old contents were kept, replaced
  // or sent. Each call builds the list anew, which gives a reference for comparison.
  std::vector<StringKeyValue> v;
  v.push_back(keyValue("old-1", "a"));
  v.push_back(keyValue("old-2", "b"));
  v.push_back(keyValue("old-3", "c"));
  return v;
}

TEST_F(AListener, GrowsTheCallersStatusFromEmptyRecordsByWhatTheImplementationAppends) {
  EXPECT_CALL(*impl, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* v) {
    // The caller passes three filled records, and the implementation sees three empty ones.
    EXPECT_THAT(viewOf(*v), ElementsAre(viewOf(StringKeyValue()), viewOf(StringKeyValue()),
                                        viewOf(StringKeyValue())))
        << "the caller's contents do not travel, only their count";
    v->push_back(keyValue("battery", "81"));
    v->push_back(keyValue("thermal", "nominal"));
    return ok();
  });
  std::vector<StringKeyValue> status = callersStatus();

  EXPECT_TRUE(proxy->onGetSystemStatusCb(&status).isOk());

  // The reply replaces the whole vector: three empty records and the two appended ones make five,
  // and nothing of the old contents is left.
  EXPECT_THAT(
      viewOf(status),
      ElementsAre(viewOf(StringKeyValue()), viewOf(StringKeyValue()), viewOf(StringKeyValue()),
                  viewOf(keyValue("battery", "81")), viewOf(keyValue("thermal", "nominal"))));
}

TEST_F(AListener, EmptiesTheCallersStatusWhenTheImplementationClearsIt) {
  EXPECT_CALL(*impl, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* v) {
    v->clear();
    return ok();
  });
  // The caller starts with three records, so the empty result shows that the vector shrinks to
  // what the reply holds.
  std::vector<StringKeyValue> status = callersStatus();

  EXPECT_TRUE(proxy->onGetSystemStatusCb(&status).isOk());

  EXPECT_THAT(status, IsEmpty());
}

TEST_F(AListener, FillsAnEmptyCallersStatus) {
  EXPECT_CALL(*impl, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* v) {
    EXPECT_THAT(*v, IsEmpty());
    // A record with an empty key and an empty value still counts: the caller must end up with one
    // record and not with none.
    v->push_back(keyValue("", ""));
    return ok();
  });
  std::vector<StringKeyValue> status;

  EXPECT_TRUE(proxy->onGetSystemStatusCb(&status).isOk());

  EXPECT_THAT(viewOf(status), ElementsAre(viewOf(StringKeyValue())));
}

TEST_F(AListener, KeepsTheCallersStatusWhenTheImplementationFails) {
  EXPECT_CALL(*impl, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* v) {
    // The implementation has already replaced its own vector by the time it fails. That vector
    // belongs to the stub's side, so the caller's three records stay as they were.
    v->assign(1, keyValue("half", "done"));
    return serviceError(11);
  });
  std::vector<StringKeyValue> status = callersStatus();

  EXPECT_EQ(viewOf(serviceError(11)), viewOf(proxy->onGetSystemStatusCb(&status)));

  EXPECT_EQ(viewOf(callersStatus()), viewOf(status));
}

// --- replies that no stub of ours writes -------------------------------------------------

using AListenerProxy = ListenerTest;

// The peer uses the descriptor of the interface and leaves the reply to the given writer. This
// lets the tests feed the proxy replies that the stub would not produce.
std::shared_ptr<IVxCamCfgSvrListener> proxyFor(ReplyWriter reply) {
  return IVxCamCfgSvrListener::fromBinder(
      peerThatReplies(IVxCamCfgSvrListener::descriptor, std::move(reply)));
}

void writeOkHeader(AParcel* reply) {
  const ndk::ScopedAStatus status = ok();
  // The status lends out its pointer here and remains the owner, so it has to live until the
  // header is written.
  EXPECT_EQ(STATUS_OK, AParcel_writeStatusHeader(reply, status.get()));
}

// The writer fills in the whole reply, the status header included; a row that writes nothing
// therefore leaves the proxy without even a status.
struct BadReply {
  ReplyWriter write;
  const char* why;
};

TEST_F(AListenerProxy, FailsWhenTheReplyDoesNotHoldTheResult) {
  const BadReply replies[] = {
      {[](AParcel*) {}, "an empty reply, without a status header"},
      {writeOkHeader, "an OK status header and nothing after it"},
  };
  for (const BadReply& c : replies) {
    SCOPED_TRACE(c.why);
    int32_t result = 77;
    // Only the failure is checked; the test makes no claim about what is left in the result.
    EXPECT_FALSE(proxyFor(c.write)->onRegisterSystemStatusCb(&result).isOk());
  }
}

TEST_F(AListenerProxy, FailsWhenTheReplyDoesNotHoldTheStatusVector) {
  const BadReply replies[] = {
      {[](AParcel*) {}, "an empty reply, without a status header"},
      {writeOkHeader, "an OK status header and no array"},
      {[](AParcel* r) {
         // The header comes first because the proxy reads the status before the array. Without it
         // this row would fail for the same reason as the first one.
         writeOkHeader(r);
         // The announced count lies within the limit that the stub accepts for a vector, so the
         // failure has to come from the missing elements.
         writeHollowArray(r, 1000000);
       },
       "an array that announces a million records and holds none"},
      {[](AParcel* r) {
         writeOkHeader(r);
         std::vector<StringKeyValue> one(1);
         // The last two arguments pick the element at index 0 and give it the marker 0, so the
         // array has the right count but its one record is absent.
         RawRequest::writeArray(r, one, 0, 0);
       },
       "an array whose element is marked absent"},
  };
  for (const BadReply& c : replies) {
    SCOPED_TRACE(c.why);
    std::vector<StringKeyValue> status = callersStatus();
    // The writer is copied into the new peer, so the constant row stays intact.
    EXPECT_FALSE(proxyFor(c.write)->onGetSystemStatusCb(&status).isOk());
  }
}

// --- meta queries and the default implementation ----------------------------------------

TEST_F(AListener, ReportsVersionThreeAndTheInterfaceHash) {
  int32_t version = 0;
  std::string hash;

  EXPECT_TRUE(proxy->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(proxy->getInterfaceHash(&hash).isOk());

  EXPECT_EQ(3, version);
  EXPECT_EQ(kHash, hash);
  EXPECT_EQ(kHash, IVxCamCfgSvrListener::hash);
  // The descriptor is a C string, so its characters are compared; a plain comparison would look at
  // the addresses.
  EXPECT_STREQ("vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvrListener",
               IVxCamCfgSvrListener::descriptor);
}

using AListenerDefault = ListenerTest;

// This calls the stock implementation directly, without a proxy. Methods with an output must not
// touch it, which is why the outputs start from 77 and from three filled records.
TEST_F(AListenerDefault, AnswersEveryCallAsUnknownAndLeavesTheOutputsAlone) {
  const auto stock = ndk::SharedRefBase::make<IVxCamCfgSvrListenerDefault>();
  const StatusView unknown = viewOf(ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION));
  int32_t result = 77;
  std::vector<StringKeyValue> status = callersStatus();

  EXPECT_EQ(unknown, viewOf(stock->onVxPostProcStatus(1)));
  EXPECT_EQ(unknown, viewOf(stock->onRegisterSystemStatusCb(&result)));
  EXPECT_EQ(unknown, viewOf(stock->onStartSpoolingCaptureTaskCb({}, &result)));
  EXPECT_EQ(unknown, viewOf(stock->onGetSystemStatusCb(&status)));
  EXPECT_EQ(77, result);
  EXPECT_EQ(viewOf(callersStatus()), viewOf(status));

  // The two meta calls differ from the rest: they succeed and do write, so they start from values
  // that the checks would reject.
  int32_t version = -1;
  std::string hash = "not empty";
  EXPECT_TRUE(stock->getInterfaceVersion(&version).isOk());
  EXPECT_TRUE(stock->getInterfaceHash(&hash).isOk());
  EXPECT_EQ(0, version);
  EXPECT_EQ("", hash);
  EXPECT_EQ(nullptr, stock->asBinder().get());
  EXPECT_FALSE(stock->isRemote());
}

// The process keeps its default implementation once one is installed, so one test walks
// through the three stages in order: none, a mock that must receive the caller's own
// arguments, and the stock default.
TEST_F(AListenerDefault, TakesOverTheCallsThatThePeerDoesNotKnow) {
  const std::shared_ptr<IVxCamCfgSvrListener> proxy =
      IVxCamCfgSvrListener::fromBinder(peerThatKnowsNoCall(IVxCamCfgSvrListener::descriptor));
  // Only a proxy turns to the default implementation, so the test stops here if the interface is
  // not one.
  ASSERT_NE(nullptr, std::dynamic_pointer_cast<BpVxCamCfgSvrListener>(proxy));
  const StatusView unknown = viewOf(ndk::ScopedAStatus::fromStatus(STATUS_UNKNOWN_TRANSACTION));
  int32_t result = 77;
  std::vector<StringKeyValue> status = callersStatus();

  // The stage without a default can be tested only while none is installed. In a repeated run
  // within the same process one is already there, and the stage is skipped.
  if (IVxCamCfgSvrListener::getDefaultImpl() == nullptr) {
    EXPECT_EQ(unknown, viewOf(proxy->onRegisterSystemStatusCb(&result)));
    EXPECT_EQ(unknown, viewOf(proxy->onGetSystemStatusCb(&status)));
    EXPECT_EQ(77, result);
    EXPECT_EQ(viewOf(callersStatus()), viewOf(status));
  }

  {
    auto fallback = ndk::SharedRefBase::make<::testing::StrictMock<MockListener>>();
    // The elements can only be moved, so they are pushed one by one inside a lambda that is called
    // at once. The finished vector can then still be constant.
    const std::vector<ImageStream> streams = [] {
      std::vector<ImageStream> v;
      v.push_back(sampleStream(1, 1));
      return v;
    }();
    // Here and in the two expectations below the arguments are matched by address. The fallback
    // has to work on the caller's own objects, without a parcel in between.
    EXPECT_CALL(*fallback, onVxImageStreamCompleted(Ref(streams)));
    EXPECT_CALL(*fallback, onRegisterSystemStatusCb(&result)).WillOnce([](int32_t* r) {
      *r = 9;
      return serviceError(3);
    });
    EXPECT_CALL(*fallback, onGetSystemStatusCb(&status))
        .WillOnce([](std::vector<StringKeyValue>* v) {
          v->push_back(keyValue("from", "fallback"));
          return ok();
        });
    ASSERT_TRUE(IVxCamCfgSvrListener::setDefaultImpl(fallback));
    // The attempt to install null reports false, and the mock must still be the default
    // afterwards.
    EXPECT_FALSE(IVxCamCfgSvrListener::setDefaultImpl(nullptr));
    EXPECT_EQ(fallback, IVxCamCfgSvrListener::getDefaultImpl());

    EXPECT_TRUE(proxy->onVxImageStreamCompleted(streams).isOk());
    EXPECT_EQ(viewOf(serviceError(3)), viewOf(proxy->onRegisterSystemStatusCb(&result)));
    // The 9 arrives although the call failed, because the fallback wrote straight into the
    // caller's variable. A failure that comes back in a reply leaves the caller's value alone.
    EXPECT_EQ(9, result);
    EXPECT_TRUE(proxy->onGetSystemStatusCb(&status).isOk());
    // The fallback appends to the caller's own vector, which still holds its three records, so the
    // new one is found at the end.
    EXPECT_EQ(viewOf(keyValue("from", "fallback")), viewOf(status.back()));
  }

  ASSERT_TRUE(IVxCamCfgSvrListener::setDefaultImpl(
      ndk::SharedRefBase::make<IVxCamCfgSvrListenerDefault>()));
  // The stage before changed both outputs. They are set back so that the last checks can show that
  // the stock default leaves them alone.
  result = 77;
  status = callersStatus();
  EXPECT_EQ(unknown, viewOf(proxy->onRegisterSystemStatusCb(&result)));
  EXPECT_EQ(unknown, viewOf(proxy->onGetSystemStatusCb(&status)));
  // This method was not called in the earlier stages; it has no output, so its status is all there
  // is to check.
  EXPECT_EQ(unknown, viewOf(proxy->onVxPostCamData(1, "t")));
  EXPECT_EQ(77, result);
  EXPECT_EQ(viewOf(callersStatus()), viewOf(status));
}

}  // namespace
}  // namespace cfgsvr_test
