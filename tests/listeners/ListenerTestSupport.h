// Shared by the listener tests: the leak-checked fixture with OK as the mocks' default
// status, and a writer of raw requests that puts into a parcel what our proxies
// never would. Descriptors whose state a test can read come from tests/support.
#pragma once

#include <FakePeer.h>
#include <Handles.h>
#include <LeakCheckedTest.h>
#include <ParcelWriter.h>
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

// Writes a request by hand (see ParcelWriter) and sends it straight to a binder object, so
// that a stub can be handed what no proxy of ours would write.
class RawRequest : public ParcelWriter<RawRequest> {
 public:
  explicit RawRequest(const ndk::SpAIBinder& target) : ParcelWriter(target), target_(target) {}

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

 private:
  ndk::SpAIBinder target_;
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
