// Shared by the listener tests: the leak-checked fixture with OK as the mocks' default
// status, and a writer of raw requests that puts into a parcel what our proxies
// never would. Descriptors whose state a test can read come from tests/support.
#pragma once

#include <FakePeer.h>
#include <Handles.h>
#include <LeakCheckedTest.h>
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace cfgsvr_test {

// --- leak checks ----------------------------------------------------------------------

// A leak-checked test (see tests/support) in which a mocked method without an action
// returns an OK status: a null status object would have no header to write.
class ListenerTest : public LeakCheckedTest {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// --- raw requests ---------------------------------------------------------------------

// Writes a request by hand and sends it straight to a binder object, so that a stub can be
// handed what no proxy of ours would write. Every write is expected to succeed.
class RawRequest {
 public:
  explicit RawRequest(const ndk::SpAIBinder& target);

  AParcel* parcel() const { return request_.get(); }

  RawRequest& int32(int32_t value);
  RawRequest& int64(int64_t value);
  RawRequest& text(const std::string& value);
  RawRequest& int32Array(const std::vector<int32_t>& values);
  // An absent text: length -1, which no writer of ours produces.
  RawRequest& absentText();

  // A record argument behind the given presence marker; marker 0 writes the marker alone.
  template <typename R>
  RawRequest& record(const R& value, int32_t marker = 1) {
    int32(marker);
    if (marker != 0) {
      EXPECT_EQ(STATUS_OK, value.writeToParcel(parcel()));
    }
    return *this;
  }

  // A vector of records whose element at index has the given presence marker instead of
  // 1 (marker 0: no record follows it). The count comes from the platform's array writer.
  template <typename R>
  RawRequest& array(const std::vector<R>& values, size_t index = kNoIndex, int32_t marker = 1) {
    writeArray(parcel(), values, index, marker);
    return *this;
  }
  template <typename R>
  static void writeArray(AParcel* parcel, const std::vector<R>& values, size_t index = kNoIndex,
                         int32_t marker = 1) {
    ArrayWithMarker<R> arg{&values, index, marker};
    EXPECT_EQ(STATUS_OK,
              AParcel_writeParcelableArray(parcel, &arg, static_cast<int32_t>(values.size()),
                                           &ArrayWithMarker<R>::writeElement));
  }

  // An array that announces count elements and holds none of them.
  RawRequest& hollowArray(int32_t count);

  // A record framed by hand: a size field counting itself, then whatever fields writes.
  RawRequest& framed(const std::function<void(RawRequest&)>& fields);

  // Sends the request with flags 0 and keeps the reply. Returns the transaction's status.
  binder_status_t send(transaction_code_t code);

  // After send: true when there is no reply or it holds no bytes.
  bool replyIsEmpty() const;
  // After send: the status header of the reply.
  ndk::ScopedAStatus replyStatus();
  // After replyStatus: further items of the reply.
  int32_t replyInt32();
  std::string replyText();
  // True when everything in the reply has been read.
  bool replyFullyRead() const;

  static constexpr size_t kNoIndex = std::numeric_limits<size_t>::max();

 private:
  template <typename R>
  struct ArrayWithMarker {
    const std::vector<R>* values;
    size_t index;
    int32_t marker;

    static binder_status_t writeElement(AParcel* parcel, const void* data, size_t i) {
      const auto* self = static_cast<const ArrayWithMarker*>(data);
      const int32_t marker = i == self->index ? self->marker : 1;
      if (binder_status_t s = AParcel_writeInt32(parcel, marker); s != STATUS_OK) return s;
      if (marker == 0) return STATUS_OK;
      return (*self->values)[i].writeToParcel(parcel);
    }
  };

  ndk::SpAIBinder target_;
  ndk::ScopedAParcel request_;
  ndk::ScopedAParcel reply_;
};

// A binder of a second class object with the given descriptor that answers every
// transaction with STATUS_UNKNOWN_TRANSACTION: a peer that does not know the calls, as an
// older peer would not. fromBinder on it gives a proxy.
ndk::SpAIBinder peerThatKnowsNoCall(const char* descriptor);

// A binder of a second class object with the given descriptor that answers every
// transaction with whatever reply writes into the reply parcel: a peer whose answers no
// stub of ours would give. fromBinder on it gives a proxy.
using ReplyWriter = std::function<void(AParcel* reply)>;
ndk::SpAIBinder peerThatReplies(const char* descriptor, ReplyWriter reply);

// Writes an array that announces count elements and holds none of them.
void writeHollowArray(AParcel* parcel, int32_t count);

// What a status says, for comparing statuses in assertions.
struct StatusView {
  bool ok;
  binder_exception_t exception;
  int32_t serviceSpecific;
  binder_status_t transport;
  std::string message;
  bool operator==(const StatusView& rhs) const;
};
StatusView viewOf(const ndk::ScopedAStatus& status);
void PrintTo(const StatusView& status, std::ostream* os);

}  // namespace cfgsvr_test
