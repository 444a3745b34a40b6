// Any parcel through every record reader: each of the fourteen records, NativeHandle and
// a vector of every element type reads the input from position 0 of a parcel of its own.
// A read must end with a status and leave no descriptor, parcel or reference behind; a
// value that was read must write and read back equal.
#include <aidl/android/hardware/common/NativeHandle.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/AssetInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ClientDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferDescriptor.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferExtendInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageBufferInfo.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/ImageStream.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/StringKeyValue.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxFDRequest.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTag.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoGetTagResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoRequest.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxLivePhotoResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/VxPostProcResult.h>
#include <aidl/vendor/tarvic/hardware/camera/cfgsvr/WaterMarkFileDescriptor.h>
#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"

namespace {

using cfgsvr_fuzz::fail;
using namespace ::aidl::vendor::tarvic::hardware::camera::cfgsvr;
using ::aidl::android::hardware::common::NativeHandle;

constexpr char kTarget[] = "record read fuzzer";

// Every reader gets a parcel of its own: a parcel's read budget and its descriptors are
// spent by the reads before.
ndk::ScopedAParcel parcelOf(const uint8_t* data, size_t size) {
  ndk::ScopedAParcel parcel(AParcel_create());
  static_cast<void>(cfgsvr_fuzz::writeFuzzWords(parcel.get(), data, size));
  AParcel_setDataPosition(parcel.get(), 0);
  return parcel;
}

// Records and NativeHandle read and write themselves; vectors go through the value codecs.
template <typename T>
binder_status_t readValue(const AParcel* parcel, T* value) {
  return value->readFromParcel(parcel);
}
template <typename T>
binder_status_t readValue(const AParcel* parcel, std::vector<T>* value) {
  return ndk::AParcel_readData(parcel, value);
}
template <typename T>
binder_status_t writeValue(AParcel* parcel, const T& value) {
  return value.writeToParcel(parcel);
}
template <typename T>
binder_status_t writeValue(AParcel* parcel, const std::vector<T>& value) {
  return ndk::AParcel_writeData(parcel, value);
}

template <typename T>
void checkRoundTrip(const T& read) {
  ndk::ScopedAParcel parcel(AParcel_create());
  if (writeValue(parcel.get(), read) != STATUS_OK) fail(kTarget, "a value read cannot be written");
  AParcel_setDataPosition(parcel.get(), 0);
  T again{};
  if (readValue(parcel.get(), &again) != STATUS_OK) {
    fail(kTarget, "a value written cannot be read back");
  }
  if (!(again == read)) fail(kTarget, "a value read back differs from the one written");
}

template <typename T>
void readOne(const uint8_t* data, size_t size) {
  ndk::ScopedAParcel parcel = parcelOf(data, size);
  T value{};
  if (readValue(parcel.get(), &value) == STATUS_OK) checkRoundTrip(value);
}

template <typename... T>
void readEach(const uint8_t* data, size_t size) {
  (readOne<T>(data, size), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const cfgsvr_fuzz::LeakCheck check;
  readEach<ImageBufferDescriptor, ImageBufferExtendInfo, ImageBufferInfo, ImageStream,
           ClientDescriptor, AssetInfo, StringKeyValue, VxFDRequest, WaterMarkFileDescriptor,
           VxPostProcResult, VxLivePhotoRequest, VxLivePhotoResult, VxLivePhotoGetTag,
           VxLivePhotoGetTagResult, NativeHandle>(data, size);
  readEach<std::vector<int32_t>, std::vector<ImageBufferDescriptor>,
           std::vector<ImageBufferExtendInfo>, std::vector<ImageStream>,
           std::vector<StringKeyValue>, std::vector<VxPostProcResult>,
           std::vector<WaterMarkFileDescriptor>>(data, size);
  check.verify(kTarget);
  return 0;
}
