// Record framing: every record is a signed 32-bit size field, counting itself, followed by
// its fields in declaration order. The size lets a reader stop early on a record from an
// older peer and skip the fields of a newer one. A record's source names its fields; this
// file is the only place that knows about sizes and positions.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cfgsvr/DecodeFailure.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// Writes a size placeholder, every field with its codec, then patches the size. On a
// failing field the placeholder stays 0 and what was written stays in the parcel.
template <typename... Fields>
binder_status_t writeRecord(AParcel* parcel, const Fields&... fields) {
  const int32_t start = AParcel_getDataPosition(parcel);
  if (binder_status_t s = AParcel_writeInt32(parcel, 0); s != STATUS_OK) return s;
  binder_status_t status = STATUS_OK;
  // The fold stops at the first failure.
  static_cast<void>((((status = ::ndk::AParcel_writeData(parcel, fields)) == STATUS_OK) && ...));
  if (status != STATUS_OK) return status;
  const int32_t end = AParcel_getDataPosition(parcel);
  AParcel_setDataPosition(parcel, start);
  AParcel_writeInt32(parcel, end - start);
  AParcel_setDataPosition(parcel, end);
  return STATUS_OK;
}

// One field; a failure is noted under the field's name (none for a record read without
// names). A single value's reader notes nothing, so the path starts here for it.
template <size_t N, typename Field>
binder_status_t readField(const AParcel* parcel, Field* field, const char* const* names) {
  const binder_status_t s = ::ndk::AParcel_readData(parcel, field);
  if (__builtin_expect(s == STATUS_OK, true)) return STATUS_OK;
  if constexpr (!::ndk::internal::NotesItsDecodeFailure<Field>::value) decodeFailed(s);
  return names != nullptr ? decodeFailedInField(s, names[N]) : s;
}

template <typename... Fields, size_t... N>
binder_status_t readRecordWith(const AParcel* parcel, const char* const* names,
                               std::index_sequence<N...> /*indices*/, Fields*... fields) {
  const int32_t start = AParcel_getDataPosition(parcel);
  int32_t size = 0;
  if (binder_status_t s = AParcel_readInt32(parcel, &size); s != STATUS_OK) {
    return decodeFailed(s);
  }
  if (size < 4) return decodeFailed(STATUS_BAD_VALUE);
  if (start > std::numeric_limits<int32_t>::max() - size) return decodeFailed(STATUS_BAD_VALUE);
  binder_status_t status = STATUS_OK;
  // Each field is read only while it starts inside the declared size; a field that
  // starts inside and runs past is read whole, and the position then moves back.
  static_cast<void>(((AParcel_getDataPosition(parcel) - start < size &&
                      (status = readField<N>(parcel, fields, names)) == STATUS_OK) &&
                     ...));
  if (status != STATUS_OK) return status;
  AParcel_setDataPosition(parcel, start + size);
  return STATUS_OK;
}

// Reads the size, then each field while the position is still inside the declared size,
// then moves to the declared end. Fields not reached keep their values. A failing field
// returns at once, leaving the position where that read stopped. Every failure is noted
// (DecodeFailure.h), under the fields' names when names holds one per field.
template <typename... Fields>
binder_status_t readNamedRecord(const AParcel* parcel, const char* const* names,
                                Fields*... fields) {
  return readRecordWith(parcel, names, std::index_sequence_for<Fields...>{}, fields...);
}
template <typename... Fields>
binder_status_t readRecord(const AParcel* parcel, Fields*... fields) {
  return readRecordWith(parcel, nullptr, std::index_sequence_for<Fields...>{}, fields...);
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
