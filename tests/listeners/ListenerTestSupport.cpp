// The fixture and raw requests of the listener tests.
#include "ListenerTestSupport.h"

#include <android/binder_parcel_utils.h>

#include <ostream>
#include <utility>

namespace cfgsvr_test {

void ListenerTest::SetUp() {
  ::testing::DefaultValue<ndk::ScopedAStatus>::SetFactory([] { return ndk::ScopedAStatus::ok(); });
  LeakCheckedTest::SetUp();
}

// The default status is shared by the whole process, so it is cleared for later tests, but only
// after the base class has finished and no longer needs it.
void ListenerTest::TearDown() {
  LeakCheckedTest::TearDown();
  ::testing::DefaultValue<ndk::ScopedAStatus>::Clear();
}

// AIBinder_transact takes ownership of the request even when it fails, so each object can send
// only once.
binder_status_t RawRequest::send(transaction_code_t code) {
  AParcel* request = parcel_.release();
  return AIBinder_transact(target_.get(), code, &request, reply_.getR(), 0);
}

bool RawRequest::replyIsEmpty() const {
  return reply_.get() == nullptr || AParcel_getDataSize(reply_.get()) == 0;
}

// Reads from the start of the reply, so it must come before the other reads. An ASSERT cannot be
// used in a function that returns a value, hence the explicit failure and return.
ndk::ScopedAStatus RawRequest::replyStatus() {
  ndk::ScopedAStatus status;
  if (reply_.get() == nullptr) {
    ADD_FAILURE() << "no reply";
    return status;
  }
  EXPECT_EQ(STATUS_OK, AParcel_readStatusHeader(reply_.get(), status.getR()));
  return status;
}

// Each read moves the position on, so items must be read in the order they were written. A failed
// read fails the test and returns 0.
int32_t RawRequest::replyInt32() {
  int32_t value = 0;
  EXPECT_EQ(STATUS_OK, AParcel_readInt32(reply_.get(), &value));
  return value;
}

std::string RawRequest::replyText() {
  std::string value;
  EXPECT_EQ(STATUS_OK, AParcel_readString(reply_.get(), &value, ndk::AParcel_stdStringAllocator));
  return value;
}

// A missing reply counts as not read, although replyIsEmpty accepts it.
bool RawRequest::replyFullyRead() const {
  return reply_.get() != nullptr &&
         AParcel_getDataPosition(reply_.get()) == AParcel_getDataSize(reply_.get());
}

// The FakePeer is a temporary, so the returned reference keeps the binder alive and its
// transaction counts are out of reach.
ndk::SpAIBinder peerThatKnowsNoCall(const char* descriptor) {
  return FakePeer(descriptor, FakePeer::failWith(STATUS_UNKNOWN_TRANSACTION)).binder();
}

ndk::SpAIBinder peerThatReplies(const char* descriptor, ReplyWriter reply) {
  // The writer is moved into the lambda because it is called long after this function has
  // returned. The transaction itself succeeds, so a failure has to be written into the reply.
  return FakePeer(descriptor,
                  [reply = std::move(reply)](transaction_code_t, const AParcel*, AParcel* out) {
                    reply(out);
                    return STATUS_OK;
                  })
      .binder();
}

bool StatusView::operator==(const StatusView& rhs) const {
  return ok == rhs.ok && exception == rhs.exception && serviceSpecific == rhs.serviceSpecific &&
         transport == rhs.transport && message == rhs.message;
}

// The message is copied into a string, so the view stays valid after the status is gone.
StatusView viewOf(const ndk::ScopedAStatus& status) {
  return {status.isOk(), status.getExceptionCode(), status.getServiceSpecificError(),
          status.getStatus(), status.getMessage()};
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// StatusView.
void PrintTo(const StatusView& status, std::ostream* os) {
  *os << "{ok: " << status.ok << ", exception: " << status.exception
      << ", serviceSpecific: " << status.serviceSpecific << ", transport: " << status.transport
      << ", message: \"" << status.message << "\"}";
}

}  // namespace cfgsvr_test
