// The interface object base on a binder class of its own: a stub's binder object and its
// lifetime, the class callbacks, and a proxy's forwarding of dump.
#include <Descriptors.h>
#include <android/binder_interface_utils.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

namespace {

// A tiny interface: no methods beyond those every interface object has.
class ITestInterface : public ndk::ICInterface {};

// Refuses whatever code it is given. The classes below have to name a transaction callback, but
// these tests exercise the dump and shell command paths and send no transaction.
binder_status_t noTransactions(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}

const AIBinder_Class* testClass() {
  // The initialiser of a function-local static runs once, so both extra callbacks are in place
  // before a caller can create a binder from this class, and later calls return the same pointer.
  static AIBinder_Class* clazz = [] {
    AIBinder_Class* c = AIBinder_Class_define(
        "cfgsvr.test.ITestInterface", ndk::ICInterface::ICInterfaceData::onCreate,
        ndk::ICInterface::ICInterfaceData::onDestroy, noTransactions);
    AIBinder_Class_setOnDump(c, ndk::ICInterface::ICInterfaceData::onDump);
    AIBinder_Class_setHandleShellCommand(c, ndk::ICInterface::ICInterfaceData::handleShellCommand);
    return c;
  }();
  return clazz;
}

class TestStub : public ndk::BnCInterface<ITestInterface> {
 public:
  explicit TestStub(bool* destroyed = nullptr) : destroyed_(destroyed) {}
  ~TestStub() override {
    if (destroyed_ != nullptr) *destroyed_ = true;
  }

 protected:
  ndk::SpAIBinder createBinder() override {
    // AIBinder_new passes this pointer to onCreate as void*, which drops its type. The explicit
    // cast to ICInterface* selects that base's address, so that onCreate can cast it back to the
    // same type; a plain this would carry the TestStub address instead.
    return ndk::SpAIBinder(AIBinder_new(testClass(), static_cast<ndk::ICInterface*>(this)));
  }

 private:
  // Owned by the test and must outlive the stub, since the destructor writes through it. Null
  // means that the destruction is not reported.
  bool* destroyed_;
};

// A stub whose implementation overrides both callbacks.
class DumpingStub : public TestStub {
 public:
  binder_status_t dump(int fd, const char** args, uint32_t numArgs) override {
    std::string text = "dump";
    for (uint32_t i = 0; i < numArgs; ++i) text += std::string(" ") + args[i];
    // The cast keeps the comparison signed, so a result of -1 and a short write both count as
    // failure. The arguments "-a" and "--verbose" give 4 + 3 + 10 = 17 bytes, with no terminating
    // null written.
    if (write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
      return STATUS_UNKNOWN_ERROR;
    }
    return STATUS_INVALID_OPERATION;  // distinct from OK, so a test sees it pass through
  }
  binder_status_t handleShellCommand(int, int, int, const char**, uint32_t) override {
    shellCommands++;
    return STATUS_BAD_VALUE;
  }
  int shellCommands = 0;
};

class TestProxy : public ndk::BpCInterface<ITestInterface> {
 public:
  using BpCInterface::BpCInterface;
};

std::string contents(int fd) {
  std::string out(4096, '\0');
  // Reading from offset 0 with pread works although the dump left the file position at the end of
  // its text. An error gives an empty string, and text past 4096 bytes is cut off.
  const ssize_t n = pread(fd, &out[0], out.size(), 0);
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

TEST(AStub, HandsOutTheSameBinderWhileAReferenceToItExists) {
  auto stub = ndk::SharedRefBase::make<TestStub>();
  ndk::SpAIBinder first = stub->asBinder();
  ASSERT_NE(first.get(), nullptr);
  EXPECT_EQ(stub->asBinder().get(), first.get());
  EXPECT_EQ(ndk::ICInterface::asInterface(first.get()), stub);
}

TEST(AStub, MakesANewBinderAfterTheLastReferenceWent) {
  auto stub = ndk::SharedRefBase::make<TestStub>();
  ndk::SpAIBinder first = stub->asBinder();
  // A weak reference tells the two objects apart where raw addresses could not: the second binder
  // may be allocated at the address the first one had.
  ndk::ScopedAIBinder_Weak firstWeak(AIBinder_Weak_new(first.get()));
  first.set(nullptr);
  ASSERT_EQ(firstWeak.promote().get(), nullptr) << "the first binder object has ended";

  ndk::SpAIBinder second = stub->asBinder();
  ASSERT_NE(second.get(), nullptr);
  EXPECT_EQ(firstWeak.promote().get(), nullptr) << "so the live one is a new object";
  EXPECT_EQ(ndk::ICInterface::asInterface(second.get()), stub) << "with new user data";
}

TEST(AStub, StaysAliveWhileItsBinderExists) {
  bool destroyed = false;
  auto stub = ndk::SharedRefBase::make<TestStub>(&destroyed);
  ndk::SpAIBinder binder = stub->asBinder();
  // From here the binder's user data is the stub's sole owner. The temporary that asInterface
  // returns below is gone by the end of its statement, so releasing the binder destroys the stub.
  stub.reset();
  EXPECT_FALSE(destroyed);
  EXPECT_NE(ndk::ICInterface::asInterface(binder.get()), nullptr);

  binder.set(nullptr);
  EXPECT_TRUE(destroyed);
}

TEST(AStub, IsNotRemote) {
  auto stub = ndk::SharedRefBase::make<TestStub>();
  EXPECT_FALSE(stub->isRemote());
}

TEST(AStub, AnswersDumpAndShellCommandsWithOkWhenItsImplementationDoesNotOverrideThem) {
  auto stub = ndk::SharedRefBase::make<TestStub>();
  ndk::SpAIBinder binder = stub->asBinder();
  ndk::ScopedFileDescriptor out(cfgsvr_test::newMemfd("dump"));
  ASSERT_GE(out.get(), 0);

  EXPECT_EQ(ndk::ICInterface::ICInterfaceData::onDump(binder.get(), out.get(), nullptr, 0),
            STATUS_OK);
  EXPECT_EQ(AIBinder_dump(binder.get(), out.get(), nullptr, 0), STATUS_OK);
  EXPECT_EQ(ndk::ICInterface::ICInterfaceData::handleShellCommand(binder.get(), -1, out.get(),
                                                                  out.get(), nullptr, 0),
            STATUS_OK);
  EXPECT_EQ(contents(out.get()), "");
}

TEST(AStub, ReachesItsImplementationsDumpThroughItsBinder) {
  auto stub = ndk::SharedRefBase::make<DumpingStub>();
  ndk::SpAIBinder binder = stub->asBinder();
  ndk::ScopedFileDescriptor out(cfgsvr_test::newMemfd("dump"));
  const char* args[] = {"-a", "--verbose"};
  EXPECT_EQ(AIBinder_dump(binder.get(), out.get(), args, 2), STATUS_INVALID_OPERATION);
  EXPECT_EQ(contents(out.get()), "dump -a --verbose");
}

// Binder objects that lead to no implementation.
void* noUserData(void*) { return nullptr; }
void* emptyRecord(void*) { return new ndk::ICInterface::ICInterfaceData{}; }
void noDestroy(void*) {}

TEST(TheClassCallbacks, AnswerDeadObjectWhenNoImplementationIsBehindTheBinder) {
  // Classes live for the rest of the process.
  static AIBinder_Class* bare =
      AIBinder_Class_define("cfgsvr.test.Bare", noUserData, noDestroy, noTransactions);
  static AIBinder_Class* hollow =
      AIBinder_Class_define("cfgsvr.test.Hollow", emptyRecord,
                            ndk::ICInterface::ICInterfaceData::onDestroy, noTransactions);
  ndk::SpAIBinder withoutUserData(AIBinder_new(bare, nullptr));
  ndk::SpAIBinder withEmptyRecord(AIBinder_new(hollow, nullptr));
  struct Case {
    AIBinder* binder;
    const char* why;
  };
  // Each case gets one step further before the lookup fails: no binder, a binder with null user
  // data, a record with a null interface. The raw pointers stay valid because the two handles
  // above outlive the loop.
  const Case cases[] = {
      {nullptr, "a null binder"},
      {withoutUserData.get(), "a binder without user data"},
      {withEmptyRecord.get(), "a record whose interface is empty"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(ndk::ICInterface::ICInterfaceData::onDump(c.binder, 1, nullptr, 0),
              STATUS_DEAD_OBJECT);
    EXPECT_EQ(ndk::ICInterface::ICInterfaceData::handleShellCommand(c.binder, 0, 1, 2, nullptr, 0),
              STATUS_DEAD_OBJECT);
    EXPECT_EQ(ndk::ICInterface::asInterface(c.binder), nullptr);
  }
}

TEST(AProxy, ReturnsWhatTheRemoteSidesDumpReturns) {
  auto stub = ndk::SharedRefBase::make<DumpingStub>();
  // The proxy wraps the stub's own binder in this process, so a dump runs from the proxy through
  // the class's onDump to DumpingStub::dump, and its status has to come back unchanged.
  auto proxy = ndk::SharedRefBase::make<TestProxy>(stub->asBinder());
  ndk::ScopedFileDescriptor out(cfgsvr_test::newMemfd("dump"));
  const char* args[] = {"--all"};
  EXPECT_EQ(proxy->dump(out.get(), args, 1), STATUS_INVALID_OPERATION);
  EXPECT_EQ(contents(out.get()), "dump --all");
}

TEST(AProxy, AnswersShellCommandsItselfWithOk) {
  auto stub = ndk::SharedRefBase::make<DumpingStub>();
  auto proxy = ndk::SharedRefBase::make<TestProxy>(stub->asBinder());
  // Had the call been forwarded, DumpingStub would have answered STATUS_BAD_VALUE and raised its
  // counter to 1.
  EXPECT_EQ(proxy->handleShellCommand(0, 1, 2, nullptr, 0), STATUS_OK);
  EXPECT_EQ(stub->shellCommands, 0) << "nothing reached the remote side";
}

TEST(AProxy, HoldsItsBinderAndReportsItsRemoteness) {
  bool destroyed = false;
  auto stub = ndk::SharedRefBase::make<TestStub>(&destroyed);
  // The handle from asBinder is a temporary, so after this statement the proxy holds the one
  // strong reference. Resetting the proxy then ends the binder, its user data and with that the
  // stub.
  auto proxy = ndk::SharedRefBase::make<TestProxy>(stub->asBinder());
  stub.reset();
  EXPECT_FALSE(destroyed) << "the proxy's reference keeps the binder, and so the stub";
  EXPECT_EQ(proxy->isRemote(), AIBinder_isRemote(proxy->asBinder().get()));
  proxy.reset();
  EXPECT_TRUE(destroyed);
}

}  // namespace
