// The cost of writing and reading records with nested records and vectors.
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <benchmark/benchmark.h>

namespace cfgsvr = aidl::vendor::tarvic::hardware::camera::cfgsvr;

namespace {

template <typename R>
void roundTrip(benchmark::State& state, const R& record) {
  ndk::ScopedAParcel parcel(AParcel_create());
  for (auto _ : state) {
    AParcel_setDataPosition(parcel.get(), 0);
    record.writeToParcel(parcel.get());
    AParcel_setDataPosition(parcel.get(), 0);
    R read;
    benchmark::DoNotOptimize(read.readFromParcel(parcel.get()));
    // A fresh parcel each time keeps the read budget from running out.
    parcel.set(AParcel_create());
  }
}

void AssetInfoRoundTrip(benchmark::State& state) {
  cfgsvr::AssetInfo asset;
  asset.text1 = "asset";
  asset.text2 = std::string(64, 'x');
  asset.text3 = "tail";
  asset.client.value1 = 7;
  asset.bufferExtendInfos.resize(static_cast<size_t>(state.range(0)));
  roundTrip(state, asset);
}
BENCHMARK(AssetInfoRoundTrip)->Arg(1)->Arg(32)->Arg(1024);

void PostProcResultRoundTrip(benchmark::State& state) {
  cfgsvr::VxPostProcResult result;
  result.valueList.assign(static_cast<size_t>(state.range(0)), 5);
  result.text1 = "result";
  result.bufferExtendInfos.resize(8);
  roundTrip(state, result);
}
BENCHMARK(PostProcResultRoundTrip)->Arg(16)->Arg(4096);

}  // namespace
