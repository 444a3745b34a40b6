// The camera configuration listener's stub under requests that no proxy of ours writes:
// absent and oddly marked records, out-vector sizes at and past the limits, truncated
// requests, unknown codes and the meta queries.
#include <android/binder_host.h>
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
using ::testing::Return;

// The request for this method holds just the size of the caller's vector; the tests below write it
// as one int32.
constexpr transaction_code_t kGetSystemStatus = 14;

// A request whose one record argument, or the second element of whose one array argument,
// carries the given presence marker. With expectCall set, the implementation is expected
// to receive the values that were written.
struct MarkedArgument {
  transaction_code_t code;
  const char* why;
  // The expectation is set in the same step that writes the values, so it is in place before the
  // request is sent. Passing null leaves it out, for requests that must not get through.
  void (*arrange)(RawRequest& request, int32_t marker, MockListener* expectCall);
};

// A braced list would copy its elements, and records that own file descriptors can only be moved.
// The two are therefore taken by value and moved in one by one.
template <typename R>
std::vector<R> pair(R first, R second) {
  std::vector<R> v;
  v.push_back(std::move(first));
  v.push_back(std::move(second));
  return v;
}

// The rows cover the methods that take a record or an array of records. Each one uses its own
// sample values, and the text names the argument in a failure.
const MarkedArgument kMarkedArguments[] = {
    {1, "an element of streams",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       const auto sent = pair(sampleStream(1, 1), sampleStream(2, 2));
       // The matcher keeps a view of the values and not the vector itself, which is gone by the
       // time the request is sent.
       if (m != nullptr) EXPECT_CALL(*m, onVxImageStreamCompleted(looksLike(sent)));
       q.array(sent, 1, marker);
     }},
    {2, "an element of postProcResults",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       // The first result holds one buffer descriptor and the second two, so the elements differ
       // in shape as well as in values.
       const auto sent = pair(samplePostProcResult(1, 1), samplePostProcResult(2, 2));
       if (m != nullptr) EXPECT_CALL(*m, onVxMMPostProcCompleted(looksLike(sent)));
       q.array(sent, 1, marker);
     }},
    {4, "the post-processing result",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       const VxPostProcResult sent = samplePostProcResult(4, 2);
       if (m != nullptr) EXPECT_CALL(*m, onVxPostProcCompleted(looksLike(sent)));
       q.record(sent, marker);
     }},
    {7, "the live photo result",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       const VxLivePhotoResult sent = sampleLivePhotoResult(7);
       if (m != nullptr) EXPECT_CALL(*m, onVxLivePhotoCompleted(looksLike(sent)));
       q.record(sent, marker);
     }},
    {8, "the buffer information",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       const ImageBufferInfo sent = sampleBufferInfo(8);
       if (m != nullptr) EXPECT_CALL(*m, onVxLivePhotoInit(looksLike(sent)));
       q.record(sent, marker);
     }},
    {9, "the tag result",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       const VxLivePhotoGetTagResult sent = sampleTagResult(9);
       if (m != nullptr) EXPECT_CALL(*m, onVxLivePhotoAlgoTagResult(looksLike(sent)));
       q.record(sent, marker);
     }},
    {15, "an element of the registered task's key values",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       const auto sent = pair(keyValue("a", "1"), keyValue("b", "2"));
       // The underscore stands for the pointer to the int32 result, which is not part of the
       // request.
       if (m != nullptr) EXPECT_CALL(*m, onRegisterSpoolingCaptureTaskCb(looksLike(sent), _));
       q.array(sent, 1, marker);
     }},
    {17, "an element of the started task's key values",
     [](RawRequest& q, int32_t marker, MockListener* m) {
       const auto sent = pair(keyValue("c", "3"), keyValue("d", "4"));
       if (m != nullptr) EXPECT_CALL(*m, onStartSpoolingCaptureTaskCb(looksLike(sent), _));
       q.array(sent, 1, marker);
     }},
};

TEST_F(AListenerStub, RefusesAnAbsentRecordWithoutCallingTheImplementation) {
  // In the array rows the first element is marked present, so the stub has to read past a good
  // element before it meets the absent one.
  for (const MarkedArgument& c : kMarkedArguments) {
    SCOPED_TRACE(c.why);
    RawRequest q = request();
    c.arrange(q, 0, nullptr);

    EXPECT_EQ(STATUS_UNEXPECTED_NULL, q.send(c.code));
    EXPECT_TRUE(q.replyIsEmpty());
  }
}

TEST_F(AListenerStub, TakesAnyNonZeroMarkerAsPresent) {
  for (const MarkedArgument& c : kMarkedArguments) {
    // Presence means a marker other than zero, not the value 1. The two markers are a positive one
    // other than 1 and a negative one, so a test for 1 or for above zero would fail here.
    for (const int32_t marker : {2, -1}) {
      SCOPED_TRACE(std::string(c.why) + " marked " + std::to_string(marker));
      // Each round needs a request of its own, since the arguments are added to what the request
      // already holds.
      RawRequest q = request();
      c.arrange(q, marker, impl.get());

      EXPECT_EQ(STATUS_OK, q.send(c.code));
      EXPECT_TRUE(q.replyStatus().isOk());
      ::testing::Mock::VerifyAndClearExpectations(impl.get());
    }
  }
}

struct BadRequest {
  transaction_code_t code;
  void (*write)(RawRequest& request);
  const char* why;
};
// Most rows begin with valid data and break off later, so the reader has to notice the end in the
// middle. The hollow arrays announce far more elements than the request could hold; they have to
// fail and not arrive as a list of default records.
const BadRequest kBadRequests[] = {
    {3, [](RawRequest& q) { q.int32(1); }, "the text is missing"},
    {3, [](RawRequest& q) { q.int32(1).absentText(); }, "the text is absent"},
    {5, [](RawRequest&) {}, "the status is missing"},
    {6, [](RawRequest& q) { q.int32(1).int32(40); }, "the text announces more than follows"},
    {11, [](RawRequest& q) { q.absentText().int32(1); }, "the text is absent"},
    {11, [](RawRequest& q) { q.text("t"); }, "the integer is missing"},
    {kGetSystemStatus, [](RawRequest&) {}, "the out-vector size is missing"},
    {4, [](RawRequest& q) { q.int32(1); }, "the record after its marker is missing"},
    {8, [](RawRequest& q) { q.int32(1).int32(3); }, "the record's size is below its own field"},
    {1, [](RawRequest& q) { q.hollowArray(1000000); },
     "the count promises a million streams and none follows"},
    {17, [](RawRequest& q) { q.hollowArray(16777216); },
     "the count promises sixteen million key values and none follows"},
    {15, [](RawRequest&) {}, "the array is missing"},
};

TEST_F(AListenerStub, RefusesAMalformedRequestWithoutCallingTheImplementation) {
  for (const BadRequest& c : kBadRequests) {
    SCOPED_TRACE(c.why);
    RawRequest q = request();
    c.write(q);

    // The rows fail at different points of reading, so any status other than OK will do.
    EXPECT_NE(STATUS_OK, q.send(c.code));
    EXPECT_TRUE(q.replyIsEmpty());
  }
}

// Each refused size has its own expected status, because the two limits are reported differently:
// a negative size as an absent vector, one that is too large as a lack of memory.
struct OutVectorSize {
  int32_t size;
  binder_status_t status;
  const char* why;
};
// 1000001 is refused here while 1000000 is accepted in a test below; the two together fix the
// upper limit exactly.
constexpr OutVectorSize kRefusedSizes[] = {
    {-1, STATUS_UNEXPECTED_NULL, "negative: an absent vector"},
    {INT32_MIN, STATUS_UNEXPECTED_NULL, "the most negative"},
    {1000001, STATUS_NO_MEMORY, "one above the largest accepted"},
    {INT32_MAX, STATUS_NO_MEMORY, "the largest int32"},
};

TEST_F(AListenerStub, RefusesOutVectorSizesOutsideTheLimitsWithoutCallingTheImplementation) {
  for (const OutVectorSize& c : kRefusedSizes) {
    SCOPED_TRACE(c.why);
    RawRequest q = request();
    q.int32(c.size);

    EXPECT_EQ(c.status, q.send(kGetSystemStatus));
    EXPECT_TRUE(q.replyIsEmpty());
  }
}

// This is also true for a vector without elements, so the tests that use it check the size first.
bool allEmpty(const std::vector<StringKeyValue>& v) {
  return std::all_of(v.begin(), v.end(),
                     [](const StringKeyValue& kv) { return kv.key.empty() && kv.value.empty(); });
}

TEST_F(AListenerStub, HandsTheLargestOutVectorOfEmptyRecordsToTheImplementation) {
  EXPECT_CALL(*impl, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* v) {
    EXPECT_EQ(1000000u, v->size());
    EXPECT_TRUE(allEmpty(*v));
    // The vector is cut to one record so that the reply stays small. Left at full size it would
    // fail the transaction, as the next test shows.
    v->resize(1);
    v->front().key = "kept";
    return ok();
  });
  RawRequest q = request();
  q.int32(1000000);

  EXPECT_EQ(STATUS_OK, q.send(kGetSystemStatus));
  EXPECT_TRUE(q.replyStatus().isOk());
}

TEST_F(AListenerStub, FailsTheTransactionWhoseReplyWouldExceedTheLimit) {
  EXPECT_CALL(*impl, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* v) {
    EXPECT_EQ(1000000u, v->size());
    EXPECT_TRUE(allEmpty(*v));
    // The presence markers alone, at four bytes each, would take four million bytes.
    return ok();  // a million records do not fit into one reply
  });
  RawRequest q = request();
  q.int32(1000000);

  // The failure is the outcome of the transaction itself, although the implementation returned OK,
  // so there is no status in a reply to look at.
  EXPECT_EQ(STATUS_FAILED_TRANSACTION, q.send(kGetSystemStatus));
}

// Both implementations write an output before they fail. Neither the 42 nor the vector may appear
// in the reply, which has to end after the status.
TEST_F(AListenerStub, RepliesWithTheStatusAloneWhenTheImplementationFails) {
  EXPECT_CALL(*impl, onRegisterSystemStatusCb(_)).WillOnce([](int32_t* r) {
    *r = 42;
    return serviceError(6);
  });
  EXPECT_CALL(*impl, onGetSystemStatusCb(_)).WillOnce([](std::vector<StringKeyValue>* v) {
    v->push_back(keyValue("not", "sent"));
    return serviceError(7);
  });

  RawRequest withResult = request();
  EXPECT_EQ(STATUS_OK, withResult.send(12));
  EXPECT_EQ(viewOf(serviceError(6)), viewOf(withResult.replyStatus()));
  EXPECT_TRUE(withResult.replyFullyRead());

  RawRequest withVector = request();
  // The vector starts with two empty records and the implementation adds a third, so there would
  // be something to send if the failure did not prevent it.
  withVector.int32(2);
  EXPECT_EQ(STATUS_OK, withVector.send(kGetSystemStatus));
  EXPECT_EQ(viewOf(serviceError(7)), viewOf(withVector.replyStatus()));
  EXPECT_TRUE(withVector.replyFullyRead());
}

TEST_F(AListenerStub, SendsAResultOfZeroThatTheImplementationLeftUnset) {
  // The implementation returns without touching its result, so the 0 read below is the value that
  // the stub started from.
  EXPECT_CALL(*impl, onUnRegisterSpoolingCaptureTaskCb(_)).WillOnce(Return(ByMove(ok())));
  RawRequest q = request();

  EXPECT_EQ(STATUS_OK, q.send(16));
  EXPECT_TRUE(q.replyStatus().isOk());
  EXPECT_EQ(0, q.replyInt32());
  EXPECT_TRUE(q.replyFullyRead());
}

struct UnknownCode {
  transaction_code_t code;
  const char* why;
};
// The codes lie on both sides of the methods 1 to 18, and the last one comes right before the
// codes of the hash and version queries.
constexpr UnknownCode kUnknownCodes[] = {
    {0, "below the first method"},
    {19, "one past the last method"},
    {1000, "far past the last method"},
    {16777213, "just below the meta-transactions"},
};

TEST_F(AListenerStub, AnswersUnknownCodesWithAnEmptyReply) {
  for (const UnknownCode& c : kUnknownCodes) {
    SCOPED_TRACE(c.why);
    RawRequest q = request();
    // The two integers give the stub something to read, so the answer depends on the code alone.
    q.int32(1).int32(2);

    EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, q.send(c.code));
    EXPECT_TRUE(q.replyIsEmpty());
  }
}

TEST_F(AListenerStub, AnswersTheMetaQueriesWithoutTheImplementation) {
  // No expectation is set on the implementation here: the stub answers both queries by itself.
  // Each reply holds a status and one value, and the last check of each shows that nothing
  // follows.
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

}  // namespace
}  // namespace cfgsvr_test
