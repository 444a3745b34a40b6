// The cost of one call through a proxy, its two parcels and the stub, in one process.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/BnVxCamCfgSvr.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/IVxCamCfgSvr.h>
#include <benchmark/benchmark.h>
#include <sys/mman.h>
#include <unistd.h>

#include "ForwardingBinder.h"

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;
using aidl::android::hardware::common::NativeHandle;

namespace {

// Server answers every call at once with a constant or a figure taken from its arguments, so the
// time measured is that of the path to it and back. Each benchmark gets its proxy from
// proxyForNewServer and builds its arguments before the loop, which leaves one call per iteration
// inside the timing. All benchmarks share one Server, which keeps no state between calls. The
// status goes to DoNotOptimize so that the compiler must produce it.
class Server : public cfgsvr::BnVxCamCfgSvr {
 public:
  ndk::ScopedAStatus ProcessFDRequest(const cfgsvr::VxFDRequest&, int32_t* r) override {
    *r = 1;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus checkIdentifyCode(int32_t* r) override {
    *r = 1;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus preLaunch(int32_t) override { return ndk::ScopedAStatus::ok(); }
  // The listener is not stored, so this server never calls back and no callback traffic enters the
  // figures.
  ndk::ScopedAStatus registerListener(const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&,
                                      int32_t) override {
    return ndk::ScopedAStatus::ok();
  }
  // The reply is the number of values that arrived, 4096 for the middle argument below, so the
  // stub must have rebuilt the vector.
  ndk::ScopedAStatus sendBlockParam(int32_t, int32_t, const std::vector<int32_t>& v,
                                    int32_t* r) override {
    *r = static_cast<int32_t>(v.size());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendCommand(int32_t a, int32_t b, int32_t c, int32_t* r) override {
    *r = a + b + c;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus sendStringCommand(const std::string& a, const std::string&,
                                       const std::string&, int32_t* r) override {
    *r = static_cast<int32_t>(a.size());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus unregisterListener(
      const std::shared_ptr<cfgsvr::IVxCamCfgSvrListener>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus initLivePhotoParameter(int32_t* r) override {
    *r = 0;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus ProcessLivePhotoRequest(const cfgsvr::VxLivePhotoRequest&,
                                             int32_t* r) override {
    *r = 0;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus FlushLivePhotoSession(int32_t* r) override {
    *r = 0;
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus ProcessLivePhotoGetTag(const cfgsvr::VxLivePhotoGetTag&,
                                            int32_t* r) override {
    *r = 0;
    return ndk::ScopedAStatus::ok();
  }
  // Replies with the number of marks only. The descriptors are neither used nor kept, so nothing
  // piles up from one iteration to the next.
  ndk::ScopedAStatus sendFileDescriptor(const std::string&,
                                        const std::vector<cfgsvr::WaterMarkFileDescriptor>& w,
                                        const std::string&, const NativeHandle&,
                                        int32_t* r) override {
    *r = static_cast<int32_t>(w.size());
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus RegisterBannerListener(
      const std::shared_ptr<cfgsvr::IRegistryBannerListener>&) override {
    return ndk::ScopedAStatus::ok();
  }
  ndk::ScopedAStatus UnRegisterBannerListener() override { return ndk::ScopedAStatus::ok(); }
};

std::shared_ptr<cfgsvr::IVxCamCfgSvr> proxyForNewServer() {
  // Made on the first call and kept until the process ends: later calls reach this same object, so
  // state added to Server would carry over between benchmarks.
  static std::shared_ptr<Server> server = ndk::SharedRefBase::make<Server>();
  return cfgsvr_test::proxyThroughParcels<cfgsvr::IVxCamCfgSvr>(server);
}

void SendCommand(benchmark::State& state) {
  auto proxy = proxyForNewServer();
  int32_t result = 0;
  for (auto _ : state) {
    ndk::ScopedAStatus status = proxy->sendCommand(1, 2, 3, &result);
    benchmark::DoNotOptimize(status.isOk());
  }
}
BENCHMARK(SendCommand);

void SendBlockParam(benchmark::State& state) {
  auto proxy = proxyForNewServer();
  // range(0) is the number of 32-bit values, not of bytes.
  std::vector<int32_t> values(static_cast<size_t>(state.range(0)), 7);
  int32_t result = 0;
  for (auto _ : state) {
    ndk::ScopedAStatus status = proxy->sendBlockParam(1, 2, values, &result);
    benchmark::DoNotOptimize(status.isOk());
  }
  // Counts the values alone, four bytes each and one way, without the rest of the parcel: 4096
  // values make 16384 bytes per iteration.
  state.SetBytesProcessed(state.iterations() * state.range(0) * 4);
}
// The payloads are 64 bytes, 16 KiB and 256 KiB.
BENCHMARK(SendBlockParam)->Arg(16)->Arg(4096)->Arg(65536);

// Every descriptor is duplicated into the request, handed to the stub and closed there.
void SendFileDescriptor(benchmark::State& state) {
  auto proxy = proxyForNewServer();
  std::vector<cfgsvr::WaterMarkFileDescriptor> marks(static_cast<size_t>(state.range(0)));
  for (auto& m : marks) {
    m.text1 = "watermark";
    // The handle takes ownership of the new descriptor and closes it when marks goes out of scope,
    // after the loop.
    m.handle.fds.emplace_back(memfd_create("bench", MFD_CLOEXEC));
    m.handle.ints = {1, 2, 3};
  }
  NativeHandle handle;
  handle.fds.emplace_back(memfd_create("bench", MFD_CLOEXEC));
  int32_t result = 0;
  for (auto _ : state) {
    // The originals stay open in marks and handle, since only duplicates travel; that is why the
    // same arguments serve every iteration.
    ndk::ScopedAStatus status = proxy->sendFileDescriptor("a", marks, "b", handle, &result);
    benchmark::DoNotOptimize(status.isOk());
  }
}
// One more descriptor than the argument travels with each call, because of the separate handle: 2,
// 9 and 65.
BENCHMARK(SendFileDescriptor)->Arg(1)->Arg(8)->Arg(64);

// A proxy generated by AIDL remembers the version after its first successful answer, so at most
// the first iteration of a run goes through parcels and the rest time the cached path.
void InterfaceVersionCached(benchmark::State& state) {
  auto proxy = proxyForNewServer();
  int32_t version = 0;
  for (auto _ : state) {
    ndk::ScopedAStatus status = proxy->getInterfaceVersion(&version);
    benchmark::DoNotOptimize(status.isOk());
  }
}
BENCHMARK(InterfaceVersionCached);

}  // namespace
