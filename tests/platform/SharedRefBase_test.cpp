// One shared ownership per object, created at the first ref, and the fatal checks that
// catch objects destroyed without or despite an owner.
#include <android/binder_interface_utils.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>

namespace {

using ::testing::HasSubstr;

// Notes its own destruction, and counts storage taken and given back through the
// class-level allocation functions.
class Tracked : public ndk::SharedRefBase {
 public:
  struct Record {
    bool destroyed = false;
    void* allocated = nullptr;
    void* released = nullptr;
  };
  static Record* record;

  ~Tracked() override { record->destroyed = true; }

  static void* operator new(size_t size) {
    record->allocated = ndk::SharedRefBase::operator new(size);
    return record->allocated;
  }
  static void operator delete(void* p) {
    record->released = p;
    ndk::SharedRefBase::operator delete(p);
  }
};
Tracked::Record* Tracked::record = nullptr;

class ASharedRefBase : public ::testing::Test {
 protected:
  void SetUp() override { Tracked::record = &record_; }
  void TearDown() override { Tracked::record = nullptr; }
  Tracked::Record record_;
};

TEST_F(ASharedRefBase, MakeGivesTheOnlyOwnerAndRefSharesIt) {
  std::shared_ptr<Tracked> made = ndk::SharedRefBase::make<Tracked>();
  EXPECT_EQ(made.use_count(), 1);

  std::shared_ptr<ndk::SharedRefBase> shared = made->ref();
  EXPECT_EQ(shared.get(), made.get());
  EXPECT_EQ(made.use_count(), 2);
  EXPECT_EQ(made->ref<Tracked>(), made);
}

TEST_F(ASharedRefBase, OwnsAnObjectFromPlainNewAtItsFirstRefAndFreesItAfterTheLastOwner) {
  Tracked* object = new Tracked;
  EXPECT_FALSE(record_.destroyed);

  std::shared_ptr<ndk::SharedRefBase> owner = object->ref();
  std::shared_ptr<ndk::SharedRefBase> second = object->ref();
  EXPECT_EQ(owner, second);
  EXPECT_EQ(owner.use_count(), 2);

  owner.reset();
  EXPECT_FALSE(record_.destroyed);
  second.reset();
  EXPECT_TRUE(record_.destroyed);
  EXPECT_EQ(record_.released, record_.allocated) << "the storage goes back where it came from";
}

TEST_F(ASharedRefBase, ReleasesTheStorageOfAnObjectFromMake) {
  ndk::SharedRefBase::make<Tracked>().reset();
  EXPECT_TRUE(record_.destroyed);
  ASSERT_NE(record_.allocated, nullptr);
  EXPECT_EQ(record_.released, record_.allocated);
}

// A base that is not the first: the release must still get the allocation's address.
struct Padding {
  virtual ~Padding() = default;
  char bytes[24] = {};
};
class SecondBase : public Padding, public ndk::SharedRefBase {
 public:
  ~SecondBase() override { *destroyed = true; }
  bool* destroyed = nullptr;
};

TEST_F(ASharedRefBase, FreesAnObjectWhoseBaseIsNotAtItsStart) {
  bool destroyed = false;
  std::shared_ptr<SecondBase> object = ndk::SharedRefBase::make<SecondBase>();
  object->destroyed = &destroyed;
  object.reset();
  EXPECT_TRUE(destroyed);
}

class Plain : public ndk::SharedRefBase {};

// The checks report through __assert itself, so they hold whether or not NDEBUG is set.
class ASharedRefBaseDeathTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ASharedRefBaseDeathTest, EndsTheProcessWhenAnObjectThatWasNeverOwnedIsDestroyed) {
  EXPECT_DEATH({ Plain unowned; }, HasSubstr("SharedRefBase: no ref created during lifetime"));
  EXPECT_DEATH(delete new Plain, HasSubstr("SharedRefBase: no ref created during lifetime"));
}

TEST_F(ASharedRefBaseDeathTest, EndsTheProcessWhenAnObjectIsDestroyedWhileStillOwned) {
  EXPECT_DEATH(
      {
        Plain* object = new Plain;
        std::shared_ptr<ndk::SharedRefBase> owner = object->ref();
        delete object;
      },
      HasSubstr("SharedRefBase: destructed but still able to lock weak_ptr. Is this object "
                "double-owned?"));
}

}  // namespace
