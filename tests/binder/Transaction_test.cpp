// Local transactions: the interface token, hand-over of the request and the reply, the
// limits, one-way calls, runtime-level transactions, and forwarding with appendFrom.
#include <string>
#include <vector>

#include "RuntimeTestSupport.h"

namespace binder_test {
namespace {

// Sends transactions to a binder living in the same process and checks what the callback sees,
// what the caller gets back and who owns the parcels. Most tests set a callback on the fixture's
// object, build a request with the fixture's helper and send it through its transact wrapper,
// which checks the ownership rules on each call. Tests that need unusual pointers, another binder
// or a class of their own call the C API directly. A request must be prepared for the binder it is
// sent to, because preparing it writes the interface token ahead of the arguments. This descriptor
// is for the classes that tests define themselves and equals the one of the shared test class.
constexpr const char* kDescriptor = "binder.test.IThing";

class ATransactionTest : public RuntimeTest {
 protected:
  // A request for binder_ with one argument.
  Parcel request(int32_t argument = 41) {
    // The new parcel belongs to the caller, so it goes into an owning handle on return. Its
    // position is left after the argument, ready for a test to append more.
    AParcel* in = nullptr;
    EXPECT_EQ(AIBinder_prepareTransaction(binder_.get(), &in), STATUS_OK);
    AParcel_writeInt32(in, argument);
    return Parcel(in);
  }

  binder_status_t transact(Parcel request, Parcel* reply, transaction_code_t code = 1,
                           binder_flags_t flags = 0) {
    // Ownership leaves the handle before the call, since AIBinder_transact consumes the request
    // even when it fails; a handle still holding it would delete it twice.
    AParcel* in = request.release();
    AParcel* out = nullptr;
    binder_status_t s = AIBinder_transact(binder_.get(), code, &in, &out, flags);
    EXPECT_EQ(in, nullptr) << "transact takes over the request";
    if (s != STATUS_OK) {
      EXPECT_EQ(out, nullptr) << "a failure hands back no reply";
    }
    // Also runs on failure, where out is null: a reply left from an earlier call is then freed and
    // cannot be mistaken for this one's.
    reply->reset(out);
    return s;
  }

  // Declared before binder_, so it is destroyed after it: the binder's destroy callback still
  // writes to this object.
  TestObject object_;
  Binder binder_ = newTestBinder(&object_);
};

TEST_F(ATransactionTest, RunsTheCallbackAfterTheTokenAndReturnsTheReplyFromItsStart) {
  object_.onTransact = [](transaction_code_t code, const AParcel* in, AParcel* out) {
    int32_t value = 0;
    if (binder_status_t s = AParcel_readInt32(in, &value); s != STATUS_OK) return s;
    AParcel_writeInt32(out, value + 1);
    return AParcel_writeInt32(out, static_cast<int32_t>(code));
  };
  Parcel reply;
  ASSERT_EQ(transact(request(41), &reply, 6), STATUS_OK);
  // The callback left the position behind its two words, so the runtime must have rewound the
  // reply; the reads below do no rewinding themselves.
  EXPECT_EQ(AParcel_getDataPosition(reply.get()), 0);
  int32_t value = 0, code = 0;
  EXPECT_EQ(AParcel_readInt32(reply.get(), &value), STATUS_OK);
  EXPECT_EQ(AParcel_readInt32(reply.get(), &code), STATUS_OK);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(code, 6);
  // Two int32 reads of 4 bytes each make 8. The callback wrote another 8 bytes to the same parcel,
  // which must not be counted.
  EXPECT_EQ(ABinderHost_parcelBytesRead(reply.get()), 8) << "the stub's writes cost nothing";
}

TEST_F(ATransactionTest, RefusesARequestForAnotherInterfaceBeforeTheCallback) {
  Parcel in = request();
  // The token is at the very start of a prepared request, so writing from position 0 replaces it
  // and leaves the argument where it was.
  AParcel_setDataPosition(in.get(), 0);
  const std::string other = "binder.test.IThinG";  // same length: only the token changes
  AParcel_writeString(in.get(), other.data(), static_cast<int32_t>(other.size()));
  Parcel reply;
  EXPECT_EQ(transact(std::move(in), &reply), STATUS_BAD_TYPE);
  EXPECT_EQ(object_.calls, 0);
  // And a request whose token is null.
  Parcel nullToken = request();
  AParcel_setDataPosition(nullToken.get(), 0);
  // A string length of -1 stands for a null string. Only the token's first word is overwritten.
  AParcel_writeInt32(nullToken.get(), -1);
  EXPECT_EQ(transact(std::move(nullToken), &reply), STATUS_BAD_TYPE);
  EXPECT_EQ(object_.calls, 0);
}

// Whatever fails, the request is gone and no reply comes back.
TEST_F(ATransactionTest, TakesOverTheRequestOnEveryPath) {
  TestObject otherObject;
  Binder other = newTestBinder(&otherObject);
  // Fails on purpose, so that the last row covers a failure that comes after the callback has run.
  object_.onTransact = [](transaction_code_t, const AParcel*, AParcel*) {
    return STATUS_PERMISSION_DENIED;
  };
  struct Case {
    std::function<binder_status_t(AParcel** in, AParcel** out)> call;
    binder_status_t expected;
    // False where the row gives the runtime no reply pointer: the local variable then keeps its
    // old value and there is nothing to check.
    bool passesOut;
    const char* why;
  };
  AIBinder* binder = binder_.get();
  const Case kCases[] = {
      {[](AParcel** in, AParcel** out) { return AIBinder_transact(nullptr, 1, in, out, 0); },
       STATUS_UNEXPECTED_NULL, true, "a null binder"},
      {[binder](AParcel** in, AParcel**) { return AIBinder_transact(binder, 1, in, nullptr, 0); },
       STATUS_UNEXPECTED_NULL, false, "a null reply pointer"},
      {[&other](AParcel** in, AParcel** out) {
         // Both binders share one class and so one descriptor. The token would match, and only the
         // binder the request was prepared for tells them apart.
         return AIBinder_transact(other.get(), 1, in, out, 0);
       },
       STATUS_BAD_VALUE, true, "a request made for another binder"},
      {[binder](AParcel** in, AParcel** out) { return AIBinder_transact(binder, 1, in, out, 8); },
       STATUS_BAD_VALUE, true, "an unknown flag"},
      {[binder](AParcel** in, AParcel** out) { return AIBinder_transact(binder, 1, in, out, 0); },
       STATUS_PERMISSION_DENIED, true, "the callback's failure"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    AParcel* in = request().release();
    // With a null start value the check below would pass even if the call never touched the
    // pointer. A real parcel shows that a failure writes null over it.
    AParcel* stale = newParcel().release();  // what the caller's pointer held before
    AParcel* out = stale;
    EXPECT_EQ(c.call(&in, &out), c.expected);
    EXPECT_EQ(in, nullptr);
    if (c.passesOut) {
      EXPECT_EQ(out, nullptr);
    }
    // The runtime only overwrites the pointer and does not own what it pointed to, so the test
    // frees the parcel through its second copy.
    AParcel_delete(stale);
  }
  EXPECT_EQ(otherObject.calls, 0);
  // Neither call below has a request to take over: first the pointer to it is missing, then the
  // request itself.
  AParcel* out = nullptr;
  EXPECT_EQ(AIBinder_transact(binder, 1, nullptr, &out, 0), STATUS_UNEXPECTED_NULL);
  AParcel* none = nullptr;
  EXPECT_EQ(AIBinder_transact(binder, 1, &none, &out, 0), STATUS_UNEXPECTED_NULL);
}

TEST_F(ATransactionTest, RefusesARequestNotPreparedForTheBinder) {
  Parcel reply;
  // The result is STATUS_BAD_VALUE and not the STATUS_BAD_TYPE of a wrong token: a parcel that
  // never went through AIBinder_prepareTransaction is refused as such.
  EXPECT_EQ(transact(newParcel(), &reply), STATUS_BAD_VALUE);
  EXPECT_EQ(object_.calls, 0);
}

TEST_F(ATransactionTest, PassesEveryUserCodeToTheCallbackAndNoOtherCode) {
  std::vector<transaction_code_t> seen;
  object_.onTransact = [&seen](transaction_code_t code, const AParcel*, AParcel*) {
    seen.push_back(code);
    return STATUS_OK;
  };
  struct Case {
    transaction_code_t code;
    binder_status_t expected;
    const char* why;
  };
  const Case kCases[] = {
      {FIRST_CALL_TRANSACTION, STATUS_OK, "the first user code"},
      {0xFFFFFE, STATUS_OK, "the interface hash query is the interface's own business"},
      {0xFFFFFF, STATUS_OK, "so is the version query, the last user code"},
      {0, STATUS_UNKNOWN_TRANSACTION, "below the user range"},
      {0x1000000, STATUS_UNKNOWN_TRANSACTION, "above the user range"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    Parcel reply;
    EXPECT_EQ(transact(request(), &reply, c.code), c.expected);
  }
  // Codes 0 and 0x1000000 must be missing here: they are refused without reaching the callback,
  // not answered by it.
  EXPECT_EQ(seen, (std::vector<transaction_code_t>{1, 0xFFFFFE, 0xFFFFFF}));
}

TEST_F(ATransactionTest, RefusesRequestsAndRepliesLargerThanTheLimit) {
  size_t replyBytes = 0;
  object_.onTransact = [&replyBytes](transaction_code_t, const AParcel*, AParcel* out) {
    // Moves to 4 bytes before the wanted size and writes one word, so the reply ends at exactly
    // replyBytes. For 4 that is position 0 and a size of 4. Values below 4 would give a negative
    // position.
    AParcel_setDataPosition(out, static_cast<int32_t>(replyBytes) - 4);
    return AParcel_writeInt32(out, 1);
  };
  struct Case {
    size_t requestBytes;
    size_t replyBytes;
    binder_status_t expected;
    int calls;
    const char* why;
  };
  constexpr size_t kLimit = ABINDERHOST_MAX_TRANSACTION_BYTES;
  // The calls column shows when the refusal happens: an oversized request never reaches the
  // callback (0), while an oversized reply is noticed only after it ran (1).
  const Case kCases[] = {
      {kLimit, kLimit, STATUS_OK, 1, "both exactly at the limit"},
      {kLimit + 4, 4, STATUS_FAILED_TRANSACTION, 0, "a request one word too large"},
      {64, kLimit + 4, STATUS_FAILED_TRANSACTION, 1, "a reply one word too large"},
      {64, 20 * 1024 * 1024, STATUS_FAILED_TRANSACTION, 1, "a stub's reply of 20 MB"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    // All rows share the object, so the count starts again for each.
    object_.calls = 0;
    replyBytes = c.replyBytes;
    Parcel in = request();
    // The same trick as for the reply. The size asked for must exceed the prepared request, or the
    // word would land inside the token or argument and the size would stay as it was.
    AParcel_setDataPosition(in.get(), static_cast<int32_t>(c.requestBytes) - 4);
    AParcel_writeInt32(in.get(), 0);
    Parcel reply;
    EXPECT_EQ(transact(std::move(in), &reply), c.expected);
    EXPECT_EQ(object_.calls, c.calls);
  }
}

TEST_F(ATransactionTest, RefusesMoreDescriptorsThanTheLimitInRequestsAndReplies) {
  Fd memfd = newMemfd();
  int replyFds = 0;
  object_.onTransact = [&](transaction_code_t, const AParcel*, AParcel* out) {
    // Each write stores a duplicate and leaves memfd open, so one file is enough to reach any
    // count.
    for (int i = 0; i < replyFds; ++i) AParcel_writeParcelFileDescriptor(out, memfd.get());
    return STATUS_OK;
  };
  struct Case {
    int requestFds;
    int replyFds;
    binder_status_t expected;
    const char* why;
  };
  constexpr int kLimit = ABINDERHOST_MAX_TRANSACTION_FDS;
  const Case kCases[] = {
      {kLimit, kLimit, STATUS_OK, "both at the limit"},
      {kLimit + 1, 0, STATUS_FAILED_TRANSACTION, "one descriptor too many in the request"},
      {0, kLimit + 1, STATUS_FAILED_TRANSACTION, "one descriptor too many in the reply"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    replyFds = c.replyFds;
    Parcel in = request();
    for (int i = 0; i < c.requestFds; ++i) AParcel_writeParcelFileDescriptor(in.get(), memfd.get());
    Parcel reply;
    EXPECT_EQ(transact(std::move(in), &reply), c.expected);
  }
  // The fixture checks that every one of those descriptors is closed again.
}

TEST_F(ATransactionTest, RunsAOneWayCallAndDropsItsResult) {
  object_.onTransact = [](transaction_code_t, const AParcel*, AParcel* out) {
    AParcel_writeInt32(out, 1);
    return STATUS_PERMISSION_DENIED;
  };
  Parcel reply;
  EXPECT_EQ(transact(request(), &reply, 1, FLAG_ONEWAY), STATUS_OK);
  EXPECT_EQ(object_.calls, 1);
  // The caller gets a reply object even for a one-way call, but an empty one: neither the word
  // written nor the error may show.
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(AParcel_getDataSize(reply.get()), 0);
}

TEST_F(ATransactionTest, DumpsThroughTheClassCallbackWithTheCallersDescriptorAndArguments) {
  Fd memfd = newMemfd();
  std::vector<std::string> seenArgs;
  object_.onDump = [&](int fd, const char** args, uint32_t numArgs) {
    // Compares the files and not the numbers, so the check also holds if the callback is given a
    // duplicate.
    EXPECT_TRUE(sameFile(fd, memfd.get()));
    // Copies the strings, as the pointers are only lent for the call.
    seenArgs.assign(args, args + numArgs);
    return STATUS_ALREADY_EXISTS;
  };
  const char* args[] = {"--verbose", ""};
  EXPECT_EQ(AIBinder_dump(binder_.get(), memfd.get(), args, 2), STATUS_ALREADY_EXISTS);
  EXPECT_EQ(seenArgs, (std::vector<std::string>{"--verbose", ""}));
  // Only testTransact counts calls, so 0 shows that the dump did not travel as a user transaction.
  EXPECT_EQ(object_.calls, 0);

  // The null must be refused before the callback, which would otherwise build a std::string from
  // it.
  const char* withNull[] = {"a", nullptr};
  EXPECT_EQ(AIBinder_dump(binder_.get(), memfd.get(), withNull, 2), STATUS_UNEXPECTED_NULL);
}

TEST_F(ATransactionTest, DumpsNothingSuccessfullyWithoutADumpCallback) {
  // Defined by hand because defineTestClass would set a dump callback.
  AIBinder_Class* clazz = AIBinder_Class_define(kDescriptor, testCreate, testDestroy, testTransact);
  TestObject object;
  Binder plain(AIBinder_new(clazz, &object));
  EXPECT_EQ(AIBinder_dump(plain.get(), -1, nullptr, 0), STATUS_OK);
}

TEST_F(ATransactionTest, GivesTheCallbackThisProcessAsTheCaller) {
  uid_t uid = 0;
  pid_t pid = 0;
  object_.onTransact = [&](transaction_code_t, const AParcel*, AParcel*) {
    uid = AIBinder_getCallingUid();
    pid = AIBinder_getCallingPid();
    return STATUS_OK;
  };
  Parcel reply;
  ASSERT_EQ(transact(request(), &reply), STATUS_OK);
  EXPECT_EQ(uid, ::getuid());
  EXPECT_EQ(pid, ::getpid());
}

// A second binder forwards each request to the first, as a proxy would through another
// process: the arguments, a descriptor and a binder among them, cross two parcels.
TEST_F(ATransactionTest, ForwardsARequestWithItsObjectsThroughAppendFrom) {
  struct Forward {
    // Borrowed without a reference: the fixture's binder_ outlives the proxy.
    AIBinder* target;
  };
  // Has no captures, so that it converts to the plain function pointer the class needs; the target
  // therefore comes from the user data.
  auto onTransact = [](AIBinder* self, transaction_code_t code, const AParcel* in,
                       AParcel* out) -> binder_status_t {
    AIBinder* target = static_cast<Forward*>(AIBinder_getUserData(self))->target;
    AParcel* request = nullptr;
    if (binder_status_t s = AIBinder_prepareTransaction(target, &request); s != STATUS_OK) {
      return s;
    }
    // The runtime has already read past the incoming token, and preparing the new request wrote
    // the target's own. Copying from 0 instead would put a second token in front of the arguments.
    const int32_t start = AParcel_getDataPosition(in);
    if (binder_status_t s = AParcel_appendFrom(in, request, start, AParcel_getDataSize(in) - start);
        s != STATUS_OK) {
      // No transaction has taken the request yet, so it is still ours to free.
      AParcel_delete(request);
      return s;
    }
    AParcel* reply = nullptr;
    // From here on the request is consumed whatever the result, and a failure gives no reply, so
    // the early return has nothing to free.
    if (binder_status_t s = AIBinder_transact(target, code, &request, &reply, 0); s != STATUS_OK) {
      return s;
    }
    binder_status_t s = AParcel_appendFrom(reply, out, 0, AParcel_getDataSize(reply));
    AParcel_delete(reply);
    return s;
  };
  // The destroy callback does nothing because the user data is a local variable of this test.
  AIBinder_Class* forwarding = AIBinder_Class_define(
      kDescriptor, [](void* args) { return args; }, [](void*) {}, onTransact);
  Forward forward{binder_.get()};
  Binder proxy(AIBinder_new(forwarding, &forward));

  Fd memfd = newMemfd();
  bool sameDescriptorFile = false;
  AIBinder* receivedBinder = nullptr;
  object_.onTransact = [&](transaction_code_t, const AParcel* in, AParcel* out) {
    int raw = -1;
    if (binder_status_t s = AParcel_readParcelFileDescriptor(in, &raw); s != STATUS_OK) return s;
    // Closes the received descriptor when the callback returns. The reply is written before that
    // and carries a duplicate.
    Fd fd(raw);
    sameDescriptorFile = sameFile(fd.get(), memfd.get());
    if (binder_status_t s = AParcel_readStrongBinder(in, &receivedBinder); s != STATUS_OK) {
      return s;
    }
    AParcel_writeParcelFileDescriptor(out, fd.get());
    return AParcel_writeInt32(out, 99);
  };

  // Built by hand because the fixture's helper prepares requests for binder_, not for the proxy.
  AParcel* in = nullptr;
  ASSERT_EQ(AIBinder_prepareTransaction(proxy.get(), &in), STATUS_OK);
  AParcel_writeParcelFileDescriptor(in, memfd.get());
  AParcel_writeStrongBinder(in, binder_.get());
  AParcel* out = nullptr;
  ASSERT_EQ(AIBinder_transact(proxy.get(), 3, &in, &out, 0), STATUS_OK);
  Parcel reply(out);
  // Reading a strong binder gives its reader a reference; this handle releases the one the
  // callback took.
  Binder received(receivedBinder);
  EXPECT_TRUE(sameDescriptorFile);
  // A local binder must arrive as the same object, even after two parcels, and not wrapped in a
  // new one.
  EXPECT_EQ(receivedBinder, binder_.get());
  int raw = -1;
  ASSERT_EQ(AParcel_readParcelFileDescriptor(reply.get(), &raw), STATUS_OK);
  Fd back(raw);
  EXPECT_TRUE(sameFile(back.get(), memfd.get()));
  int32_t value = 0;
  EXPECT_EQ(AParcel_readInt32(reply.get(), &value), STATUS_OK);
  EXPECT_EQ(value, 99);
}

TEST_F(ATransactionTest, RefusesToPrepareWithoutABinderOrAPlaceForTheRequest) {
  AParcel* in = nullptr;
  EXPECT_EQ(AIBinder_prepareTransaction(nullptr, &in), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AIBinder_prepareTransaction(binder_.get(), nullptr), STATUS_UNEXPECTED_NULL);
  // Both failures must leave the caller's pointer as null.
  EXPECT_EQ(in, nullptr);
}

}  // namespace
}  // namespace binder_test
