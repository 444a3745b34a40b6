// What loading the library did before main: the hashes exist and the three binder
// classes were defined one after the other, server first.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <android/binder_host.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace cfgsvr_test {
namespace {

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;

// Index of the first class definition with this descriptor, or -1.
long firstDefinition(const char* descriptor) {
  for (size_t i = 0; i < ABinderHost_classDefinitionCount(); ++i) {
    if (std::strcmp(ABinderHost_classDefinitionAt(i), descriptor) == 0) return static_cast<long>(i);
  }
  return -1;
}

// Positions are compared relative to the server's, so classes that something else in the process
// defined earlier do not matter: with the server at 4, the listener must be at 5 and the banner
// listener at 6.
TEST(LoadingTheLibrary, DefinesTheServerThenTheListenerThenTheBannerListenerClass) {
  const long server = firstDefinition("vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr");
  const long listener =
      firstDefinition("vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvrListener");
  const long banner =
      firstDefinition("vendor.tarvic.hardware.camera.cfgsvr.IRegistryBannerListener");
  // This has to stop the test. With the server missing, server is -1 and the sums below would look
  // for the other two at 0 and 1, which says nothing about their order.
  ASSERT_GE(server, 0);
  EXPECT_EQ(listener, server + 1);
  EXPECT_EQ(banner, server + 2);
}

TEST(LoadingTheLibrary, BuildsTheSameHashForAllThreeInterfaces) {
  // Being a std::string, expected makes the comparisons go by content and not by address.
  // MetaQueries_test.cpp holds the same text in kHashText, so a new hash has to be entered in both
  // places.
  const std::string expected = "0485c8cf602a438073fa94efb8cb3957893a258d";
  EXPECT_EQ(cfgsvr::IVxCamCfgSvr::hash, expected);
  EXPECT_EQ(cfgsvr::IVxCamCfgSvrListener::hash, expected);
  EXPECT_EQ(cfgsvr::IRegistryBannerListener::hash, expected);
}

TEST(TheInterfaces, HaveTheirDescriptorsAndVersionThree) {
  const struct {
    const char* descriptor;
    int32_t version;
    const char* expected;
  } cases[] = {
      {cfgsvr::IVxCamCfgSvr::descriptor, cfgsvr::IVxCamCfgSvr::version,
       "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr"},
      {cfgsvr::IVxCamCfgSvrListener::descriptor, cfgsvr::IVxCamCfgSvrListener::version,
       "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvrListener"},
      {cfgsvr::IRegistryBannerListener::descriptor, cfgsvr::IRegistryBannerListener::version,
       "vendor.tarvic.hardware.camera.cfgsvr.IRegistryBannerListener"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    // EXPECT_EQ on two C strings would compare their addresses. A failed expectation lets the loop
    // go on, and the trace tells which interface it was.
    EXPECT_STREQ(c.descriptor, c.expected);
    EXPECT_EQ(c.version, 3);
  }
}

}  // namespace
}  // namespace cfgsvr_test
