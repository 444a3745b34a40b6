// Binder objects and classes: lifetime, weak handles, class association and the record
// of class definitions.
#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "RuntimeTestSupport.h"

namespace binder_test {
namespace {

// Gives the object tests a suite of their own on top of the shared fixture; the class definition
// tests further down use no fixture.
class ABinderTest : public RuntimeTest {};

TEST_F(ABinderTest, EndsItsObjectOnceWhenTheLastStrongReferenceGoes) {
  TestObject object;
  AIBinder* binder = AIBinder_new(testClass(), &object);
  ASSERT_NE(binder, nullptr);
  EXPECT_EQ(AIBinder_getUserData(binder), &object);
  // Holds no strong reference, so it cannot delay the object's end, yet it can still be asked for
  // the object afterwards.
  AIBinder_Weak* weak = AIBinder_Weak_new(binder);
  // The strong count goes from 1 to 2 and back to 1, so nothing may be destroyed yet.
  AIBinder_incStrong(binder);
  AIBinder_decStrong(binder);
  EXPECT_EQ(object.destroyed, 0);

  // A successful promotion adds a strong reference of its own, so two releases are needed before
  // the object ends.
  AIBinder* promoted = AIBinder_Weak_promote(weak);
  EXPECT_EQ(promoted, binder);
  AIBinder_decStrong(promoted);
  AIBinder_decStrong(binder);
  EXPECT_EQ(object.destroyed, 1);

  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr) << "an ended object stays ended";
  EXPECT_EQ(object.destroyed, 1);
  AIBinder_Weak_delete(weak);  // frees the memory: the leak check counts it
}

// Threads that take and drop references, strong and weak, while the last owner lets go:
// the object ends exactly once, and a promotion either gets a live object or none.
TEST_F(ABinderTest, CountsReferencesFromManyThreadsAtOnce) {
  TestObject object;
  AIBinder* binder = AIBinder_new(testClass(), &object);
  AIBinder_Weak* weak = AIBinder_Weak_new(binder);
  // Holds the threads back until all eight exist, so that their loops overlap with the release of
  // the last owner.
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      while (!go.load()) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        // The object may already have ended here. The raw pointer stays usable only because the
        // outer weak handle keeps the memory until after the join.
        AIBinder_Weak* mine = AIBinder_Weak_new(binder);
        // Null is a valid outcome once the object has ended, so only a successful promotion is
        // checked.
        if (AIBinder* strong = AIBinder_Weak_promote(mine); strong != nullptr) {
          EXPECT_EQ(AIBinder_getUserData(strong), &object);
          AIBinder_decStrong(strong);
        }
        AIBinder_Weak_delete(mine);
      }
    });
  }
  go = true;
  AIBinder_decStrong(binder);  // the weak handles keep the memory; nothing keeps the object
  // A thread may hold a promoted reference when the owner lets go, and then the object ends in
  // that thread. The count is final only after every join, and only then may the last weak handle
  // go.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(object.destroyed, 1);
  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr);
  AIBinder_Weak_delete(weak);
}

// The calls without a result are checked just by returning; the others must answer with null,
// false or an error status.
TEST_F(ABinderTest, IgnoresNullWhereTheApiAllowsIt) {
  AIBinder_incStrong(nullptr);
  AIBinder_decStrong(nullptr);
  AIBinder_Weak_delete(nullptr);
  EXPECT_EQ(AIBinder_Weak_new(nullptr), nullptr);
  EXPECT_EQ(AIBinder_Weak_promote(nullptr), nullptr);
  EXPECT_EQ(AIBinder_getClass(nullptr), nullptr);
  EXPECT_EQ(AIBinder_getUserData(nullptr), nullptr);
  EXPECT_FALSE(AIBinder_isRemote(nullptr));
  EXPECT_FALSE(AIBinder_associateClass(nullptr, testClass()));
  EXPECT_EQ(AIBinder_new(nullptr, nullptr), nullptr);
  EXPECT_EQ(AIBinder_ping(nullptr), STATUS_UNEXPECTED_NULL);
  EXPECT_EQ(AIBinder_dump(nullptr, -1, nullptr, 0), STATUS_UNEXPECTED_NULL);
  AIBinder_markVintfStability(nullptr);
  EXPECT_FALSE(ABinderHost_isVintfStable(nullptr));
}

TEST_F(ABinderTest, StaysWithTheClassObjectItWasMadeWith) {
  TestObject object;
  Binder binder = newTestBinder(&object);
  // Shares the descriptor text but is a separate class object, which shows that association
  // compares more than the text.
  AIBinder_Class* twin = defineTestClass("binder.test.IThing");
  struct Case {
    const AIBinder_Class* clazz;
    bool associated;
    const char* why;
  };
  const Case kCases[] = {
      {testClass(), true, "its own class"},
      {twin, false, "another class object of the same descriptor"},
      {defineTestClass("binder.test.IOther"), false, "another descriptor"},
      {nullptr, false, "null"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(AIBinder_associateClass(binder.get(), c.clazz), c.associated);
    // Checked after each case, so a refused association must also leave the object's class as it
    // was.
    EXPECT_EQ(AIBinder_getClass(binder.get()), testClass());
  }
}

TEST_F(ABinderTest, IsALiveLocalObjectThatAnswersPings) {
  TestObject object;
  Binder binder = newTestBinder(&object);
  EXPECT_FALSE(AIBinder_isRemote(binder.get()));
  EXPECT_TRUE(AIBinder_isAlive(binder.get()));
  EXPECT_EQ(AIBinder_ping(binder.get()), STATUS_OK);
  EXPECT_EQ(object.calls, 0) << "a ping never reaches the class";
  // No incoming transaction is being handled on this thread, so the caller is this process itself.
  EXPECT_EQ(AIBinder_getCallingUid(), ::getuid());
  EXPECT_EQ(AIBinder_getCallingPid(), ::getpid());
}

TEST_F(ABinderTest, RecordsTheStabilityMark) {
  TestObject object;
  Binder binder = newTestBinder(&object);
  EXPECT_FALSE(ABinderHost_isVintfStable(binder.get()));
  AIBinder_markVintfStability(binder.get());
  EXPECT_TRUE(ABinderHost_isVintfStable(binder.get()));
}

TEST_F(ABinderTest, RefusesDeathNotificationForLocalObjects) {
  TestObject object;
  Binder binder = newTestBinder(&object);
  AIBinder_DeathRecipient* recipient = AIBinder_DeathRecipient_new([](void*) {});
  ASSERT_NE(recipient, nullptr);
  // A local object lives in the process that would be notified, so both linking and unlinking are
  // refused.
  EXPECT_EQ(AIBinder_linkToDeath(binder.get(), recipient, nullptr), STATUS_INVALID_OPERATION);
  EXPECT_EQ(AIBinder_unlinkToDeath(binder.get(), recipient, nullptr), STATUS_INVALID_OPERATION);
  // The same local binder now gives a different status: a null recipient is reported ahead of the
  // refusal for local objects.
  EXPECT_EQ(AIBinder_linkToDeath(binder.get(), nullptr, nullptr), STATUS_UNEXPECTED_NULL);
  AIBinder_DeathRecipient_delete(recipient);
  EXPECT_EQ(AIBinder_DeathRecipient_new(nullptr), nullptr);
}

TEST(AIBinderClass, RecordsEveryDefinitionWithACopyOfItsDescriptor) {
  // Other tests in the process may have defined classes already, so the checks are relative to
  // this count and not to a fixed number.
  const size_t before = ABinderHost_classDefinitionCount();
  char descriptor[] = "binder.test.ICopied";
  AIBinder_Class* clazz = defineTestClass(descriptor);
  ASSERT_NE(clazz, nullptr);
  // Overwrites the 19 characters and keeps the NUL. A class that had stored only the pointer would
  // now report 19 x's and fail the next check.
  std::memset(descriptor, 'x', sizeof(descriptor) - 1);  // as if its library were unloaded
  EXPECT_STREQ(AIBinder_Class_getDescriptor(clazz), "binder.test.ICopied");
  ASSERT_EQ(ABinderHost_classDefinitionCount(), before + 1);
  // Indices start at 0, so the new definition sits at the old count, and the index after it is
  // past the end and gives null.
  EXPECT_STREQ(ABinderHost_classDefinitionAt(before), "binder.test.ICopied");
  EXPECT_EQ(ABinderHost_classDefinitionAt(before + 1), nullptr);
}

TEST(AIBinderClass, IsNotDefinedWithoutEveryCallback) {
  const size_t before = ABinderHost_classDefinitionCount();
  // Each call leaves out exactly one argument, so a check missing for any of them shows up on its
  // own line.
  EXPECT_EQ(AIBinder_Class_define(nullptr, testCreate, testDestroy, testTransact), nullptr);
  EXPECT_EQ(AIBinder_Class_define("d", nullptr, testDestroy, testTransact), nullptr);
  EXPECT_EQ(AIBinder_Class_define("d", testCreate, nullptr, testTransact), nullptr);
  EXPECT_EQ(AIBinder_Class_define("d", testCreate, testDestroy, nullptr), nullptr);
  // A refused definition must leave no entry in the record either.
  EXPECT_EQ(ABinderHost_classDefinitionCount(), before);
  EXPECT_EQ(AIBinder_Class_getDescriptor(nullptr), nullptr);
}

}  // namespace
}  // namespace binder_test
