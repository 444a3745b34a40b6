// A fixture that fails a test which leaves a descriptor open, or a binder object or a
// parcel alive, that it did not find at its start. On the binder C API alone, so that the
// runtime's tests can use it as well as the tests above it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace cfgsvr_test {

// Remembers the open descriptors and the live binders and parcels when a test starts, and
// fails the test when they differ at its end. Derived fixtures release what they hold in
// releaseObjects(), which runs before the check; what a fixture holds from its
// construction on is alive at both ends and needs no release.
class LeakCheckedTest : public ::testing::Test {
 protected:
  // A fixture whose objects make binders during a test (asBinder) that live as long as
  // the fixture, past the check, counts descriptors and parcels only.
  enum class Counted { kAll, kDescriptorsAndParcels };
  explicit LeakCheckedTest(Counted counted = Counted::kAll) : counted_(counted) {}

  void SetUp() override;
  void TearDown() override;
  virtual void releaseObjects() {}

 private:
  Counted counted_;
  size_t descriptors_ = 0;
  size_t binders_ = 0;
  size_t parcels_ = 0;
};

}  // namespace cfgsvr_test
