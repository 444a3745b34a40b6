// Turning binders into interface objects, interface references in parcels, and the life
// of a stub's binder object.
#include <FakePeer.h>
#include <ForwardingBinder.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BpVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IRegistryBannerListener.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvrListener.h>
#include <android/binder_host.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "Mocks.h"

namespace cfgsvr_test {
namespace {

using cfgsvr::IRegistryBannerListener;
using cfgsvr::IVxCamCfgSvr;
using cfgsvr::IVxCamCfgSvrListener;
using testing::NiceMock;

// Covers the conversions between binders and interface objects, and who keeps whom alive.
// fromBinder gives the local implementation, a proxy or an empty pointer, depending on the
// binder's class and descriptor. The parcel tests send references through roundTrip, which writes,
// rewinds and reads in one parcel. The lifetime tests drop references one at a time and watch the
// result through a flag or a weak binder handle, so the order of their steps matters.
TEST(FromBinder, GivesTheImplementationItselfForAStubOfThisProcess) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  std::shared_ptr<IVxCamCfgSvr> object = IVxCamCfgSvr::fromBinder(stub->asBinder());
  EXPECT_EQ(object.get(), stub.get());
  EXPECT_FALSE(object->isRemote());
}

TEST(FromBinder, GivesEmptyForANullBinder) {
  EXPECT_EQ(IVxCamCfgSvr::fromBinder(ndk::SpAIBinder()), nullptr);
  EXPECT_EQ(IVxCamCfgSvrListener::fromBinder(ndk::SpAIBinder()), nullptr);
  EXPECT_EQ(IRegistryBannerListener::fromBinder(ndk::SpAIBinder()), nullptr);
}

TEST(FromBinder, GivesAProxyForABinderOfAnotherClassWithTheSameDescriptor) {
  // The descriptor matches but the binder was not made by our stub class, so there is no local
  // implementation to hand out and a proxy is needed.
  FakePeer peer(IVxCamCfgSvr::descriptor, FakePeer::failWith(STATUS_UNKNOWN_TRANSACTION));
  std::shared_ptr<IVxCamCfgSvr> object = IVxCamCfgSvr::fromBinder(peer.binder());
  // The cast gives null for an empty pointer as well as for another type, so this one check covers
  // both.
  ASSERT_NE(dynamic_cast<cfgsvr::BpVxCamCfgSvr*>(object.get()), nullptr);
  EXPECT_EQ(object->asBinder(), peer.binder());
}

TEST(FromBinder, GivesEmptyForABinderOfAnotherInterface) {
  auto listener = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  // A local stub gets no special treatment: its interface differs, so the result is empty, as it
  // is for the foreign descriptor below.
  EXPECT_EQ(IVxCamCfgSvr::fromBinder(listener->asBinder()), nullptr);
  FakePeer other("vendor.tarvic.hardware.camera.cfgsvr.ISomethingElse",
                 FakePeer::failWith(STATUS_UNKNOWN_TRANSACTION));
  EXPECT_EQ(IRegistryBannerListener::fromBinder(other.binder()), nullptr);
}

// --- interface references ------------------------------------------------------------

// Writes with `write`, then reads the parcel from its start with `read`.
template <typename Write, typename Read>
binder_status_t roundTrip(Write write, Read read) {
  ndk::ScopedAParcel parcel(AParcel_create());
  // A failed write ends the round trip, so the one status returned covers both halves.
  if (binder_status_t s = write(parcel.get()); s != STATUS_OK) return s;
  // Writing leaves the position at the end of the data; without the rewind the reader would find
  // nothing.
  AParcel_setDataPosition(parcel.get(), 0);
  return read(parcel.get());
}

ndk::SpAIBinder writtenBinder(const std::shared_ptr<IVxCamCfgSvr>& instance) {
  ndk::SpAIBinder binder;
  // The binder read comes with a strong reference, which getR() lets the smart pointer take over.
  // EXPECT is used because ASSERT cannot stand in a function that returns a value.
  EXPECT_EQ(roundTrip([&](AParcel* p) { return IVxCamCfgSvr::writeToParcel(p, instance); },
                      [&](const AParcel* p) { return AParcel_readStrongBinder(p, binder.getR()); }),
            STATUS_OK);
  return binder;
}

TEST(AnInterfaceReference, IsNullForAnEmptyPointer) {
  EXPECT_EQ(writtenBinder(nullptr).get(), nullptr);
}

TEST(AnInterfaceReference, IsNullForADefaultImplementation) {
  // A default has no binder, so it is written as a null reference and the receiver cannot tell it
  // from an empty pointer.
  EXPECT_EQ(writtenBinder(ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrDefault>()).get(), nullptr);
}

TEST(AnInterfaceReference, CarriesAStubAndReadsBackAsTheStubItself) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  std::shared_ptr<IVxCamCfgSvr> read;
  ASSERT_EQ(roundTrip([&](AParcel* p) { return IVxCamCfgSvr::writeToParcel(p, stub); },
                      [&](const AParcel* p) { return IVxCamCfgSvr::readFromParcel(p, &read); }),
            STATUS_OK);
  EXPECT_EQ(read.get(), stub.get());
}

TEST(AnInterfaceReference, ReadsANullReferenceAsEmptyWithoutAnError) {
  // Starts non-empty, so that the null at the end proves the read replaced it.
  std::shared_ptr<IVxCamCfgSvr> read = ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrDefault>();
  ASSERT_EQ(roundTrip([&](AParcel* p) { return AParcel_writeStrongBinder(p, nullptr); },
                      [&](const AParcel* p) { return IVxCamCfgSvr::readFromParcel(p, &read); }),
            STATUS_OK);
  EXPECT_EQ(read, nullptr);
}

TEST(AnInterfaceReference, ReadsAnotherInterfacesObjectAsEmptyWithoutAnError) {
  auto listener = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  std::shared_ptr<IVxCamCfgSvr> read = ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrDefault>();
  // The binder itself is read without trouble, but it belongs to another interface. The status is
  // still STATUS_OK, so a caller has to check the pointer too.
  ASSERT_EQ(roundTrip([&](AParcel* p) { return IVxCamCfgSvrListener::writeToParcel(p, listener); },
                      [&](const AParcel* p) { return IVxCamCfgSvr::readFromParcel(p, &read); }),
            STATUS_OK);
  EXPECT_EQ(read, nullptr);
}

TEST(AnInterfaceReference, LeavesTheDestinationAloneWhenNothingCanBeRead) {
  auto before = ndk::SharedRefBase::make<cfgsvr::IVxCamCfgSvrDefault>();
  std::shared_ptr<IVxCamCfgSvr> read = before;
  ndk::ScopedAParcel empty(AParcel_create());
  // Here the read itself fails, unlike with a null reference, and the destination is written only
  // after a successful read.
  EXPECT_NE(IVxCamCfgSvr::readFromParcel(empty.get(), &read), STATUS_OK);
  EXPECT_EQ(read, before);
}

// --- stub binder objects --------------------------------------------------------------

TEST(AStub, HandsOutOneBinderObjectWhileItLives) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  // Held on purpose: once the last reference goes, the next asBinder() makes a new object.
  ndk::SpAIBinder first = stub->asBinder();
  EXPECT_EQ(stub->asBinder(), first);
}

TEST(AStub, StaysAliveWhileItsBinderObjectExists) {
  std::atomic<bool> destroyed{false};
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  stub->destroyed = &destroyed;
  ndk::SpAIBinder binder = stub->asBinder();
  // From here on the binder object is the only thing that keeps the stub alive.
  stub.reset();
  EXPECT_FALSE(destroyed);
  // The pointer returned is a temporary that dies with this statement; kept any longer, it would
  // hold the stub past the next step.
  EXPECT_NE(IVxCamCfgSvr::fromBinder(binder), nullptr);
  binder = ndk::SpAIBinder();
  EXPECT_TRUE(destroyed);
}

TEST(AStub, MakesANewBinderObjectAfterTheLastReferenceWent) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  ndk::SpAIBinder first = stub->asBinder();
  // A weak handle shows whether the binder object still exists without keeping it alive. It has to
  // be deleted by hand.
  AIBinder_Weak* weak = AIBinder_Weak_new(first.get());
  first = ndk::SpAIBinder();
  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr);
  AIBinder_Weak_delete(weak);

  // The stub outlived its first binder object because the shared pointer still owns it, so it can
  // make another.
  ndk::SpAIBinder second = stub->asBinder();
  ASSERT_NE(second.get(), nullptr);
  // Checks where the new binder leads and not that its address differs, since freed memory may be
  // used again.
  EXPECT_EQ(IVxCamCfgSvr::fromBinder(second).get(), stub.get());
}

TEST(AStub, MarksEveryBinderObjectForVendorStability) {
  auto server = ndk::SharedRefBase::make<NiceMock<MockCfgSvr>>();
  auto listener = ndk::SharedRefBase::make<NiceMock<MockListener>>();
  auto banner = ndk::SharedRefBase::make<NiceMock<MockBannerListener>>();
  // Vendor interfaces that cross the system boundary need this mark. Each of the three stub
  // classes is checked for itself.
  EXPECT_TRUE(ABinderHost_isVintfStable(server->asBinder().get()));
  EXPECT_TRUE(ABinderHost_isVintfStable(listener->asBinder().get()));
  EXPECT_TRUE(ABinderHost_isVintfStable(banner->asBinder().get()));
}

TEST(AProxy, HoldsItsBinderForItsWholeLife) {
  auto stub = ndk::SharedRefBase::make<NiceMock<MockBannerListener>>();
  std::shared_ptr<IRegistryBannerListener> proxy =
      proxyThroughParcels<IRegistryBannerListener>(stub);
  ASSERT_NE(dynamic_cast<cfgsvr::BpRegistryBannerListener*>(proxy.get()), nullptr);
  AIBinder_Weak* weak = AIBinder_Weak_new(proxy->asBinder().get());
  // A successful promotion returns a strong reference, which this pointer owns and releases.
  ndk::SpAIBinder alive(AIBinder_Weak_promote(weak));
  EXPECT_NE(alive.get(), nullptr);
  // Has to go before the proxy does, or this reference would keep the binder alive and the last
  // check would fail.
  alive = ndk::SpAIBinder();
  proxy.reset();
  EXPECT_EQ(AIBinder_Weak_promote(weak), nullptr);
  AIBinder_Weak_delete(weak);
}

}  // namespace
}  // namespace cfgsvr_test
