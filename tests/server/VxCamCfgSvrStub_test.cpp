// The server's stub under requests written by hand: absent records, unreadable items,
// unknown and meta codes, and the exact shape of its replies.
#include <android/binder_host.h>

#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ServerTestSupport.h"

namespace cfgsvr_test {
namespace {

using ::testing::_;
using ::testing::Mock;
using ::testing::StrictMock;

// Pins down that no method of the implementation runs.
void forbidEveryCall(MockCfgSvr& impl) {
  EXPECT_CALL(impl, ProcessFDRequest).Times(0);
  EXPECT_CALL(impl, checkIdentifyCode).Times(0);
  EXPECT_CALL(impl, preLaunch).Times(0);
  EXPECT_CALL(impl, registerListener).Times(0);
  EXPECT_CALL(impl, sendBlockParam).Times(0);
  EXPECT_CALL(impl, sendCommand).Times(0);
  EXPECT_CALL(impl, sendStringCommand).Times(0);
  EXPECT_CALL(impl, unregisterListener).Times(0);
  EXPECT_CALL(impl, initLivePhotoParameter).Times(0);
  EXPECT_CALL(impl, ProcessLivePhotoRequest).Times(0);
  EXPECT_CALL(impl, FlushLivePhotoSession).Times(0);
  EXPECT_CALL(impl, ProcessLivePhotoGetTag).Times(0);
  EXPECT_CALL(impl, sendFileDescriptor).Times(0);
  EXPECT_CALL(impl, RegisterBannerListener).Times(0);
  EXPECT_CALL(impl, UnRegisterBannerListener).Times(0);
}

class AServerStub : public ServerTest {
 protected:
  std::shared_ptr<StrictMock<MockCfgSvr>> impl = ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
  ndk::SpAIBinder binder = impl->asBinder();

  RawRequest request() { return RawRequest(binder); }
};

// A request the stub must refuse before calling anything.
struct Refused {
  const char* why;
  uint32_t code;
  std::function<void(RawRequest&)> write;
};

const Refused kAbsent[] = {
    {"the VxFDRequest of ProcessFDRequest", kProcessFDRequest, [](RawRequest& r) { r.int32(0); }},
    {"the VxLivePhotoRequest of ProcessLivePhotoRequest", kProcessLivePhotoRequest,
     [](RawRequest& r) { r.int32(0); }},
    {"the VxLivePhotoGetTag of ProcessLivePhotoGetTag", kProcessLivePhotoGetTag,
     [](RawRequest& r) { r.int32(0); }},
    {"the handle argument of sendFileDescriptor", kSendFileDescriptor,
     [](RawRequest& r) { r.text("a").int32(0).text("b").int32(0); }},
    {"an element of the water marks", kSendFileDescriptor,
     [](RawRequest& r) { r.text("a").int32(1).int32(0).text("b").record(NativeHandle()); }},
    {"the handle inside a VxFDRequest", kProcessFDRequest,
     [](RawRequest& r) {
       // marker, then a record of size 12: its size field, value1 and the handle's marker
       r.int32(1).int32(12).int32(5).int32(0);
     }},
    {"the handle inside a water mark", kSendFileDescriptor,
     [](RawRequest& r) {
       r.text("a").int32(1).int32(1).int32(64).text("logo").int32(0).text("b").record(
           NativeHandle());
     }},
};

TEST_F(AServerStub, RefusesAnAbsentRecordOrHandleWithoutCallingTheImplementation) {
  forbidEveryCall(*impl);
  for (const Refused& c : kAbsent) {
    SCOPED_TRACE(c.why);
    RawRequest r = request();
    c.write(r);
    RawRequest::Reply reply = r.send(c.code);
    EXPECT_EQ(STATUS_UNEXPECTED_NULL, reply.status);
    EXPECT_EQ(nullptr, reply.parcel.get());
  }
}

TEST_F(AServerStub, CountsAnyNonZeroMarkerAsPresent) {
  VxFDRequest sent;
  sent.value1 = 11;
  sent.handle = handleOf(1, {2});
  sent.text1 = "two";
  EXPECT_CALL(*impl, ProcessFDRequest(_, _)).WillOnce([&](const VxFDRequest& got, int32_t* result) {
    EXPECT_EQ(sent, got);
    *result = 1;
    return ndk::ScopedAStatus::ok();
  });
  EXPECT_EQ(STATUS_OK, request().record(sent, 2).send(kProcessFDRequest).status);

  EXPECT_CALL(*impl, sendFileDescriptor("a", _, "b", _, _))
      .WillOnce([](const std::string&, const std::vector<WaterMarkFileDescriptor>& waterMarks,
                   const std::string&, const NativeHandle& handle, int32_t* result) {
        EXPECT_EQ(1u, waterMarks.size());
        EXPECT_EQ(std::vector<int32_t>{7}, handle.ints);
        *result = 1;
        return ndk::ScopedAStatus::ok();
      });
  NativeHandle handle;
  handle.ints = {7};
  EXPECT_EQ(STATUS_OK, request()
                           .text("a")
                           .int32(1)
                           .record(WaterMarkFileDescriptor(), -1)
                           .text("b")
                           .record(handle, INT32_MIN)
                           .send(kSendFileDescriptor)
                           .status);
}

const Refused kUnreadable[] = {
    {"an empty request where an integer belongs", kPreLaunch, [](RawRequest&) {}},
    {"a request cut after two of three integers", kSendCommand,
     [](RawRequest& r) { r.int32(1).int32(2); }},
    {"an absent text", kSendStringCommand,
     [](RawRequest& r) { r.text("a").absentText().text("c"); }},
    {"a request cut after two of three texts", kSendStringCommand,
     [](RawRequest& r) { r.text("a").text("b"); }},
    {"an absent integer list", kSendBlockParam,
     [](RawRequest& r) { r.int32(1).int32(2).absentInt32Array(); }},
    {"a negative water mark count", kSendFileDescriptor,
     [](RawRequest& r) { r.text("a").int32(-2).text("b").record(NativeHandle()); }},
    {"a water mark count beyond the data", kSendFileDescriptor,
     [](RawRequest& r) { r.text("a").int32(1000000).text("b").record(NativeHandle()); }},
    {"a request cut before the handle", kSendFileDescriptor,
     [](RawRequest& r) { r.text("a").int32(0).text("b"); }},
    {"an integer where the listener reference belongs", kRegisterListener,
     [](RawRequest& r) { r.int32(0).int32(7); }},
    {"a record whose size is below its own size field", kProcessLivePhotoGetTag,
     [](RawRequest& r) { r.int32(1).int32(3); }},
};

TEST_F(AServerStub, EndsTheDispatchWithTheStatusOfAFailedRead) {
  forbidEveryCall(*impl);
  for (const Refused& c : kUnreadable) {
    SCOPED_TRACE(c.why);
    RawRequest r = request();
    c.write(r);
    RawRequest::Reply reply = r.send(c.code);
    EXPECT_NE(STATUS_OK, reply.status);
    EXPECT_EQ(nullptr, reply.parcel.get());
  }
}

TEST_F(AServerStub, AnswersUnknownCodesWithUnknownTransactionAndNoReply) {
  forbidEveryCall(*impl);
  for (uint32_t code : {0u, 16u, 17u, 0xFFFFFDu}) {
    SCOPED_TRACE(code);
    RawRequest::Reply reply = request().send(code);
    EXPECT_EQ(STATUS_UNKNOWN_TRANSACTION, reply.status);
    EXPECT_EQ(nullptr, reply.parcel.get());
  }
}

// Large integer arrays are read into vectors the stub keeps from one call to the next: every
// call sees exactly its own values, whether it brings more or fewer than the one before, and
// a call made from inside a handler, on the same thread, leaves the handler's values alone.
TEST_F(AServerStub, GivesEveryCallExactlyItsOwnIntegersThoughItKeepsTheirVectors) {
  auto values = [](size_t count, int32_t first) {
    std::vector<int32_t> v(count);
    for (size_t i = 0; i < count; ++i) v[i] = first + static_cast<int32_t>(i);
    return v;
  };
  auto send = [&](const std::vector<int32_t>& v) {
    return request().int32(1).int32(2).int32Array(v).send(kSendBlockParam).status;
  };
  std::vector<int32_t> seen;
  EXPECT_CALL(*impl, sendBlockParam(1, 2, _, _))
      .WillRepeatedly([&](int32_t, int32_t, const std::vector<int32_t>& v, int32_t*) {
        seen = v;
        return ndk::ScopedAStatus::ok();
      });
  // Above and below the size from which a vector is kept, growing and shrinking.
  for (const std::vector<int32_t>& v :
       {values(65536, 7), values(70000, -3), values(5000, 100), values(65536, 9), values(3, 1),
        std::vector<int32_t>(), values(65536, 11)}) {
    SCOPED_TRACE(v.size());
    ASSERT_EQ(STATUS_OK, send(v));
    EXPECT_EQ(seen, v);
  }
  Mock::VerifyAndClearExpectations(impl.get());

  const std::vector<int32_t> outer = values(65536, 1000);
  const std::vector<int32_t> inner = values(65536, -1000);
  EXPECT_CALL(*impl, sendBlockParam(1, 2, outer, _))
      .WillOnce([&](int32_t, int32_t, const std::vector<int32_t>& v, int32_t*) {
        EXPECT_EQ(STATUS_OK, send(inner));
        EXPECT_EQ(v, outer) << "the nested call wrote into this call's values";
        return ndk::ScopedAStatus::ok();
      });
  EXPECT_CALL(*impl, sendBlockParam(1, 2, inner, _)).WillOnce(answer(0));
  EXPECT_EQ(STATUS_OK, send(outer));
}

// Reads the status header of a reply and checks that it is OK.
void expectOkHeader(const AParcel* reply) {
  ndk::ScopedAStatus status;
  ASSERT_EQ(STATUS_OK, AParcel_readStatusHeader(reply, status.getR()));
  EXPECT_TRUE(status.isOk()) << status.getDescription();
}

void expectNothingMore(const AParcel* reply) {
  EXPECT_EQ(AParcel_getDataSize(reply), AParcel_getDataPosition(reply));
}

TEST_F(AServerStub, AnswersTheVersionQueryWithThreeWithoutAskingTheImplementation) {
  forbidEveryCall(*impl);
  RawRequest::Reply reply = request().send(kGetInterfaceVersion);
  ASSERT_EQ(STATUS_OK, reply.status);
  expectOkHeader(reply.parcel.get());
  int32_t version = 0;
  EXPECT_EQ(STATUS_OK, AParcel_readInt32(reply.parcel.get(), &version));
  EXPECT_EQ(3, version);
  expectNothingMore(reply.parcel.get());
}

TEST_F(AServerStub, AnswersTheHashQueryWithTheInterfaceHash) {
  forbidEveryCall(*impl);
  RawRequest::Reply reply = request().send(kGetInterfaceHash);
  ASSERT_EQ(STATUS_OK, reply.status);
  expectOkHeader(reply.parcel.get());
  std::string hash;
  EXPECT_EQ(STATUS_OK,
            AParcel_readString(reply.parcel.get(), &hash, ndk::AParcel_stdStringAllocator));
  EXPECT_EQ(kHash, hash);
  expectNothingMore(reply.parcel.get());
}

TEST_F(AServerStub, RepliesToOkWithTheHeaderAndTheResult) {
  EXPECT_CALL(*impl, sendCommand(1, 2, 3, _)).WillOnce(answer(-6));
  RawRequest::Reply reply = request().int32(1).int32(2).int32(3).send(kSendCommand);
  ASSERT_EQ(STATUS_OK, reply.status);
  expectOkHeader(reply.parcel.get());
  int32_t result = 0;
  EXPECT_EQ(STATUS_OK, AParcel_readInt32(reply.parcel.get(), &result));
  EXPECT_EQ(-6, result);
  expectNothingMore(reply.parcel.get());
}

TEST_F(AServerStub, RepliesToAFailureWithTheStatusHeaderAlone) {
  EXPECT_CALL(*impl, sendCommand(1, 2, 3, _)).WillOnce([](int32_t, int32_t, int32_t, int32_t* r) {
    *r = 6;
    return ndk::ScopedAStatus::fromServiceSpecificErrorWithMessage(9, "no");
  });
  RawRequest::Reply reply = request().int32(1).int32(2).int32(3).send(kSendCommand);
  ASSERT_EQ(STATUS_OK, reply.status) << "the handler itself succeeded";
  ndk::ScopedAStatus status;
  ASSERT_EQ(STATUS_OK, AParcel_readStatusHeader(reply.parcel.get(), status.getR()));
  EXPECT_EQ(EX_SERVICE_SPECIFIC, status.getExceptionCode());
  EXPECT_EQ(9, status.getServiceSpecificError());
  expectNothingMore(reply.parcel.get());
}

TEST_F(AServerStub, RepliesToAMethodWithoutResultWithTheHeaderAlone) {
  EXPECT_CALL(*impl, preLaunch(4)).WillOnce(answerOk());
  RawRequest::Reply reply = request().int32(4).send(kPreLaunch);
  ASSERT_EQ(STATUS_OK, reply.status);
  expectOkHeader(reply.parcel.get());
  expectNothingMore(reply.parcel.get());
}

// Water marks whose records each declare a size of 8 while their text runs to the last
// byte of the data. After each record the reader goes back to its declared end, 12 bytes
// on, and meets the next element inside the text it has just read: unbounded, every one
// of the elements would read and copy nearly the whole request again.
binder_status_t writeOverlappingWaterMarks(AParcel* parcel, int32_t bytes) {
  const int32_t count = bytes / 12;
  const int32_t first = AParcel_getDataPosition(parcel) + 4;
  const int32_t end = first + 12 * count + 4;
  binder_status_t s = AParcel_writeInt32(parcel, count);
  for (int32_t k = 0; k < count && s == STATUS_OK; ++k) {
    const int32_t marker = first + 12 * k;
    s = AParcel_writeInt32(parcel, 1);                      // present
    if (s == STATUS_OK) s = AParcel_writeInt32(parcel, 8);  // covers the size and text length
    // The text's bytes are the elements after this one and the zero word at the end.
    if (s == STATUS_OK) s = AParcel_writeInt32(parcel, end - (marker + 12) - 1);
  }
  if (s == STATUS_OK) s = AParcel_writeInt32(parcel, 0);
  return s;
}

constexpr int32_t kCraftedBytes = 256 * 1024;

class ARequestOfOverlappingWaterMarks : public ServerTest {
 protected:
  std::shared_ptr<StrictMock<MockCfgSvr>> impl = ndk::SharedRefBase::make<StrictMock<MockCfgSvr>>();
};

TEST_F(ARequestOfOverlappingWaterMarks, EndsAtTheReadBudgetWithoutCallingTheImplementation) {
  EXPECT_CALL(*impl, sendFileDescriptor).Times(0);
  RawRequest r(impl->asBinder());
  r.text("wm");
  ASSERT_EQ(STATUS_OK, writeOverlappingWaterMarks(r.parcel(), kCraftedBytes));
  ASSERT_GE(AParcel_getDataSize(r.parcel()), kCraftedBytes);

  RawRequest::Reply reply = r.send(kSendFileDescriptor);
  EXPECT_EQ(STATUS_NO_MEMORY, reply.status);
  EXPECT_EQ(nullptr, reply.parcel.get());
}

// The same bytes read as the stub reads them, from a parcel the test keeps: the reads stop
// at a small multiple of the data, not at the square of it.
TEST_F(ARequestOfOverlappingWaterMarks, CostsReadsBoundedByItsSize) {
  ndk::ScopedAParcel parcel(AParcel_create());
  ASSERT_EQ(STATUS_OK, AParcel_writeString(parcel.get(), "wm", 2));
  ASSERT_EQ(STATUS_OK, writeOverlappingWaterMarks(parcel.get(), kCraftedBytes));
  ASSERT_EQ(STATUS_OK, AParcel_setDataPosition(parcel.get(), 0));

  std::string text1;
  ASSERT_EQ(STATUS_OK, AParcel_readString(parcel.get(), &text1, ndk::AParcel_stdStringAllocator));
  std::vector<WaterMarkFileDescriptor> waterMarks;
  EXPECT_EQ(STATUS_NO_MEMORY,
            AParcel_readParcelableArray(
                parcel.get(), &waterMarks,
                ndk::AParcel_stdVectorExternalAllocator<WaterMarkFileDescriptor>,
                ndk::AParcel_readStdVectorParcelableElement<WaterMarkFileDescriptor>));
  EXPECT_LE(ABinderHost_parcelBytesRead(parcel.get()), ABinderHost_parcelReadLimit(parcel.get()));
  EXPECT_LT(ABinderHost_parcelBytesRead(parcel.get()),
            3 * static_cast<int64_t>(AParcel_getDataSize(parcel.get())));
}

}  // namespace
}  // namespace cfgsvr_test
