// Loading and unloading the library at run time. This binary is not linked against the
// library: it opens it with dlopen, reaches its functions by their symbol names, and
// watches what loading defines and registers and what unloading releases.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <android/binder_host.h>
#include <android/binder_ibinder.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>

namespace cfgsvr_test {
namespace {

using aidl::vendor::tarvic::hardware::camera::cfgsvr::IVxCamCfgSvr;

using FromBinder = std::shared_ptr<IVxCamCfgSvr> (*)(const ndk::SpAIBinder&);
using SetDefaultImpl = bool (*)(const std::shared_ptr<IVxCamCfgSvr>&);

// IVxCamCfgSvr::fromBinder and IVxCamCfgSvr::setDefaultImpl.
constexpr char kFromBinder[] =
    "_ZN4aidl6vendor6tarvic8hardware6camera6cfgsvr12IVxCamCfgSvr10fromBinderERKN3ndk10SpAIBinderE";
constexpr char kSetDefaultImpl[] =
    "_ZN4aidl6vendor6tarvic8hardware6camera6cfgsvr12IVxCamCfgSvr14setDefaultImplERKSt10shared_ptr"
    "IS5_E";

// A binder of a class of our own with the server's descriptor; it reports its end.
std::atomic<bool> gPeerDestroyed{false};
void* onCreate(void* args) { return args; }
void onDestroy(void* /*userData*/) { gPeerDestroyed = true; }
binder_status_t onTransact(AIBinder*, transaction_code_t, const AParcel*, AParcel*) {
  return STATUS_UNKNOWN_TRANSACTION;
}

TEST(UnloadingTheLibrary, ReleasesTheDefaultImplementationThatWasInstalled) {
  const size_t before = ABinderHost_classDefinitionCount();
  void* library = dlopen(CFGSVR_NDK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();

  // Loading defined the three classes, one after the other, server first.
  ASSERT_EQ(ABinderHost_classDefinitionCount(), before + 3);
  EXPECT_STREQ(ABinderHost_classDefinitionAt(before),
               "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr");
  EXPECT_STREQ(ABinderHost_classDefinitionAt(before + 1),
               "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvrListener");
  EXPECT_STREQ(ABinderHost_classDefinitionAt(before + 2),
               "vendor.tarvic.hardware.camera.cfgsvr.IRegistryBannerListener");

  auto fromBinder = reinterpret_cast<FromBinder>(dlsym(library, kFromBinder));
  auto setDefaultImpl = reinterpret_cast<SetDefaultImpl>(dlsym(library, kSetDefaultImpl));
  ASSERT_NE(fromBinder, nullptr) << dlerror();
  ASSERT_NE(setDefaultImpl, nullptr) << dlerror();

  // A proxy made inside the library becomes its default implementation; from then on the
  // library's default slot is the only owner of the proxy, and the proxy the only owner of
  // the peer's binder.
  {
    AIBinder_Class* clazz = AIBinder_Class_define(
        "vendor.tarvic.hardware.camera.cfgsvr.IVxCamCfgSvr", onCreate, onDestroy, onTransact);
    ASSERT_NE(clazz, nullptr);
    ndk::SpAIBinder peer(AIBinder_new(clazz, nullptr));
    std::shared_ptr<IVxCamCfgSvr> proxy = fromBinder(peer);
    ASSERT_NE(proxy, nullptr);
    ASSERT_TRUE(setDefaultImpl(proxy));
  }
  EXPECT_FALSE(gPeerDestroyed);

  ASSERT_EQ(dlclose(library), 0) << dlerror();
  EXPECT_TRUE(gPeerDestroyed);
  EXPECT_EQ(dlopen(CFGSVR_NDK_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the library is still mapped";
}

TEST(LoadingTheLibrary, HandsTheTraceItsCallbacksUntilItIsUnloaded) {
  // Nothing in this binary registers: until the library loads, nobody tells.
  ASSERT_EQ(ABinderHost_lastDecodeFailure(), nullptr);
  void* library = dlopen(CFGSVR_NDK_PATH, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  const char* text = ABinderHost_lastDecodeFailure();
  ASSERT_NE(text, nullptr) << "the library did not register when it was loaded";
  EXPECT_STREQ(text, "") << "this thread has had no decode failure";

  ASSERT_EQ(dlclose(library), 0) << dlerror();
  ASSERT_EQ(dlopen(CFGSVR_NDK_PATH, RTLD_NOW | RTLD_NOLOAD), nullptr)
      << "the library is still mapped";
  // A callback left behind would point into memory that is no longer mapped.
  EXPECT_EQ(ABinderHost_lastDecodeFailure(), nullptr);
}

}  // namespace
}  // namespace cfgsvr_test
