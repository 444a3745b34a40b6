// The leak check of every test that derives its fixture from LeakCheckedTest.
#include "LeakCheckedTest.h"

#include <android/binder_host.h>

#include "Descriptors.h"

namespace cfgsvr_test {

void LeakCheckedTest::SetUp() {
  descriptors_ = openDescriptorCount();
  binders_ = ABinderHost_liveBinderCount();
  parcels_ = ABinderHost_liveParcelCount();
}

void LeakCheckedTest::TearDown() {
  releaseObjects();
  EXPECT_EQ(descriptors_, openDescriptorCount()) << "a descriptor was leaked or closed twice";
  if (counted_ == Counted::kAll) {
    EXPECT_EQ(binders_, ABinderHost_liveBinderCount()) << "a binder object was leaked";
  }
  EXPECT_EQ(parcels_, ABinderHost_liveParcelCount()) << "a parcel was leaked";
}

}  // namespace cfgsvr_test
