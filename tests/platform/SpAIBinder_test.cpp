// Strong binder references: each copy holds its own, and a handle changed behind the back
// of its own set is caught.
#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using ::testing::HasSubstr;

// A binder object whose user data is a flag set when the object ends.
void* flagOnCreate(void* args) { return args; }
void flagOnDestroy(void* userData) { *static_cast<bool*>(userData) = true; }
binder_status_t noTransactions(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}
const AIBinder_Class* flagClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("cfgsvr.test.Flagged", flagOnCreate, flagOnDestroy, noTransactions);
  return clazz;
}
ndk::SpAIBinder flaggedBinder(bool* ended) {
  return ndk::SpAIBinder(AIBinder_new(flagClass(), ended));
}

TEST(AnSpAIBinder, KeepsTheObjectAliveThroughACopyAfterTheOriginalLetGo) {
  bool ended = false;
  ndk::SpAIBinder original = flaggedBinder(&ended);
  ndk::SpAIBinder copy(original);
  EXPECT_EQ(copy.get(), original.get());

  original.set(nullptr);
  EXPECT_FALSE(ended);
  copy.set(nullptr);
  EXPECT_TRUE(ended);
}

TEST(AnSpAIBinder, KeepsTheObjectAliveThroughACopyAssignment) {
  bool ended = false;
  ndk::SpAIBinder original = flaggedBinder(&ended);
  ndk::SpAIBinder assigned;
  assigned = original;
  original = nullptr;
  EXPECT_FALSE(ended);
  const ndk::SpAIBinder& self = assigned;
  assigned = self;  // self-assignment keeps the one reference
  EXPECT_FALSE(ended);
  assigned = nullptr;
  EXPECT_TRUE(ended);
}

TEST(AnSpAIBinder, CopiesAnEmptyHandleAsEmpty) {
  ndk::SpAIBinder empty;
  ndk::SpAIBinder copy(empty);
  EXPECT_EQ(copy.get(), nullptr);

  bool ended = false;
  ndk::SpAIBinder held = flaggedBinder(&ended);
  held = empty;
  EXPECT_EQ(held.get(), nullptr);
  EXPECT_TRUE(ended) << "assigning an empty handle releases the held reference";
}

TEST(AnSpAIBinder, MovesItsReferenceWithoutTakingANewOne) {
  bool ended = false;
  ndk::SpAIBinder source = flaggedBinder(&ended);
  AIBinder* binder = source.get();
  ndk::SpAIBinder target(std::move(source));
  EXPECT_EQ(source.get(), nullptr);  // NOLINT(bugprone-use-after-move): moved-from is empty
  EXPECT_EQ(target.get(), binder);
  target.set(nullptr);
  EXPECT_TRUE(ended) << "the moved reference was the only one";
}

// The destruction callback of this class empties the handle that is releasing the
// object's last reference, as a second thread changing the same handle would.
ndk::SpAIBinder* gRacingHandle = nullptr;
void racingOnDestroy(void*) { gRacingHandle->release(); }
const AIBinder_Class* racingClass() {
  static AIBinder_Class* clazz =
      AIBinder_Class_define("cfgsvr.test.Racing", flagOnCreate, racingOnDestroy, noTransactions);
  return clazz;
}

TEST(AnSpAIBinderDeathTest, EndsTheProcessWhenTheHandleChangesDuringARelease) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        ndk::SpAIBinder handle(AIBinder_new(racingClass(), nullptr));
        gRacingHandle = &handle;
        handle.set(nullptr);
      },
      HasSubstr("Race detected."));
}

}  // namespace
