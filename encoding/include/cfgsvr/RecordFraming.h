// Record framing: every record is a signed 32-bit size field, counting itself, followed by
// its fields in declaration order. The size lets a reader stop early on a record from an
// older peer and skip the fields of a newer one. A record's source names its fields; this
// file is the only place that knows about sizes and positions.
#pragma once

#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <cfgsvr/DecodeFailure.h>
#include <cfgsvr/RecordFields.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// The field list of a record declared with CFGSVR_RECORD_FIELDS.
template <typename R>
inline constexpr auto kFields = R::fieldList();

// --- writing at a known position ---------------------------------------------------
//
// Like the reader below, the writer counts the position itself: each value moves it by
// what the wire format says the value takes, and a value with a writer of its own (a
// NativeHandle, a record without a field list) is followed by one query of the position.

template <typename R, auto... M>
binder_status_t writeFieldsAt(const R& record, AParcel* parcel, int32_t* position,
                              const FieldList<M...>& list);

// Int32, int64, text and integers, below; anything else here: an enumeration, a record
// with a field list (the presence marker, then its fields written here as its own
// writeToParcel would), or any other value with its own codec.
template <typename T>
binder_status_t writeValueAt(AParcel* parcel, int32_t* position, const T& value) {
  if constexpr (std::is_enum_v<T>) {
    const binder_status_t s = ::ndk::AParcel_writeData(parcel, value);
    if (s == STATUS_OK) *position += 4;
    return s;
  } else if constexpr (HasFieldList<T>::value) {
    if (binder_status_t s = AParcel_writeInt32(parcel, 1); s != STATUS_OK) return s;
    *position += 4;
    return writeFieldsAt(value, parcel, position, kFields<T>);
  } else {
    const binder_status_t s = ::ndk::AParcel_writeData(parcel, value);
    if (s == STATUS_OK) *position = AParcel_getDataPosition(parcel);
    return s;
  }
}

inline binder_status_t writeValueAt(AParcel* parcel, int32_t* position, const int32_t& value) {
  const binder_status_t s = AParcel_writeInt32(parcel, value);
  if (s == STATUS_OK) *position += 4;
  return s;
}
inline binder_status_t writeValueAt(AParcel* parcel, int32_t* position, const int64_t& value) {
  const binder_status_t s = AParcel_writeInt64(parcel, value);
  if (s == STATUS_OK) *position += 8;
  return s;
}
// A write that succeeded fits in the parcel, which is far below 2 GiB.
inline binder_status_t writeValueAt(AParcel* parcel, int32_t* position, const std::string& value) {
  const binder_status_t s = ::ndk::AParcel_writeData(parcel, value);
  if (s == STATUS_OK) *position += 4 + static_cast<int32_t>((value.size() + 4) & ~size_t{3});
  return s;
}
inline binder_status_t writeValueAt(AParcel* parcel, int32_t* position,
                                    const std::vector<int32_t>& value) {
  const binder_status_t s = ::ndk::AParcel_writeData(parcel, value);
  if (s == STATUS_OK) *position += 4 + 4 * static_cast<int32_t>(value.size());
  return s;
}

// A vector of records with a field list: the bytes of AParcel_writeParcelableArray (the
// count, then each element's presence marker and record), written here element by
// element without a callback per element.
template <typename R, std::enable_if_t<HasFieldList<R>::value, int> = 0>
binder_status_t writeValueAt(AParcel* parcel, int32_t* position, const std::vector<R>& value) {
  if (!::ndk::internal::sizeFits(value.size())) return STATUS_BAD_VALUE;
  if (binder_status_t s = AParcel_writeInt32(parcel, static_cast<int32_t>(value.size()));
      s != STATUS_OK) {
    return s;
  }
  *position += 4;
  for (const R& element : value) {
    if (binder_status_t s = writeValueAt(parcel, position, element); s != STATUS_OK) return s;
  }
  return STATUS_OK;
}

// The record whose size field goes at *position (the parcel's position): a size
// placeholder, every field with its codec, then the size patched. On success *position
// is the record's end. On a failing field the placeholder stays 0 and what was written
// stays in the parcel.
template <typename... Fields>
binder_status_t writeRecordAt(AParcel* parcel, int32_t* position, const Fields&... fields) {
  const int32_t start = *position;
  if (binder_status_t s = AParcel_writeInt32(parcel, 0); s != STATUS_OK) return s;
  int32_t end = start + 4;
  binder_status_t status = STATUS_OK;
  // The fold stops at the first failure.
  static_cast<void>((((status = writeValueAt(parcel, &end, fields)) == STATUS_OK) && ...));
  if (status != STATUS_OK) return status;
  AParcel_setDataPosition(parcel, start);
  AParcel_writeInt32(parcel, end - start);
  AParcel_setDataPosition(parcel, end);
  *position = end;
  return STATUS_OK;
}

template <typename R, auto... M>
binder_status_t writeFieldsAt(const R& record, AParcel* parcel, int32_t* position,
                              const FieldList<M...>& /*list*/) {
  return writeRecordAt(parcel, position, record.*M...);
}

// Writes a record of these fields at the parcel's position.
template <typename... Fields>
binder_status_t writeRecord(AParcel* parcel, const Fields&... fields) {
  int32_t position = AParcel_getDataPosition(parcel);
  return writeRecordAt(parcel, &position, fields...);
}

// --- reading at a known position ---------------------------------------------------
//
// A record's reader keeps the parcel's position itself instead of asking the runtime
// before every field: it starts from the position it is given and adds what each value
// consumed, which the wire format fixes (docs/parcel-format.md): 4 bytes for an int32, 8
// for an int64, 4 + round_up_4(n + 1) for a text of n bytes, 4 + 4n for n integers, the
// presence marker plus the declared size for a record (whose reader ends at its declared
// end), the count plus every element for a vector of records. A value whose reader is not
// one of these (a NativeHandle, a record with a reader of its own) is followed by one
// query of the position. A failing read returns at once, so the position kept is only
// ever used after reads that succeeded.

template <typename R, auto... M>
binder_status_t readFieldsAt(R* record, const AParcel* parcel, int32_t* position,
                             const FieldList<M...>& list);

// Int32, int64, text and integers, below; anything else here: an enumeration (an int32),
// a record with a field list (the presence marker, then the record's fields read here as
// its own readFromParcel would, see AParcel_readData in binder_parcel_utils.h), or any
// other value with its own codec, after which the position is asked for.
template <typename T>
binder_status_t readValueAt(const AParcel* parcel, int32_t* position, T* value) {
  if constexpr (std::is_enum_v<T>) {
    const binder_status_t s = ::ndk::AParcel_readData(parcel, value);
    if (s == STATUS_OK) *position += 4;
    return s;
  } else if constexpr (HasFieldList<T>::value) {
    int32_t present = 0;
    if (binder_status_t s = AParcel_readInt32(parcel, &present); s != STATUS_OK) {
      return decodeFailed(s);
    }
    if (present == 0) return decodeFailed(STATUS_UNEXPECTED_NULL);
    *position += 4;
    return readFieldsAt(value, parcel, position, kFields<T>);
  } else {
    const binder_status_t s = ::ndk::AParcel_readData(parcel, value);
    if (s == STATUS_OK) *position = AParcel_getDataPosition(parcel);
    return s;
  }
}

inline binder_status_t readValueAt(const AParcel* parcel, int32_t* position, int32_t* value) {
  const binder_status_t s = AParcel_readInt32(parcel, value);
  if (s == STATUS_OK) *position += 4;
  return s;
}
inline binder_status_t readValueAt(const AParcel* parcel, int32_t* position, int64_t* value) {
  const binder_status_t s = AParcel_readInt64(parcel, value);
  if (s == STATUS_OK) *position += 8;
  return s;
}
// The allocator refuses absent text, so a text that was read has its length, terminator
// and padding behind it. A value that was read lies inside the parcel, which is far below
// 2 GiB, so the sums do not overflow.
inline binder_status_t readValueAt(const AParcel* parcel, int32_t* position, std::string* value) {
  const binder_status_t s = ::ndk::AParcel_readData(parcel, value);
  if (s == STATUS_OK) *position += 4 + static_cast<int32_t>((value->size() + 4) & ~size_t{3});
  return s;
}
inline binder_status_t readValueAt(const AParcel* parcel, int32_t* position,
                                   std::vector<int32_t>* value) {
  const binder_status_t s = ::ndk::AParcel_readData(parcel, value);
  if (s == STATUS_OK) *position += 4 + 4 * static_cast<int32_t>(value->size());
  return s;
}

// A vector of such records goes through the platform's array reader, whose callbacks see
// the vector and the position together.
template <typename R>
struct ElementsAt {
  std::vector<R>* vector;
  int32_t position;
};
template <typename R>
bool allocateElementsAt(void* data, int32_t length) {
  return ::ndk::AParcel_stdVectorExternalAllocator<R>(static_cast<ElementsAt<R>*>(data)->vector,
                                                      length);
}
template <typename R>
binder_status_t readElementAt(const AParcel* parcel, void* data, size_t index) {
  ElementsAt<R>& elements = *static_cast<ElementsAt<R>*>(data);
  ::ndk::internal::checkIndex(index, elements.vector->size());
  const binder_status_t s = readValueAt(parcel, &elements.position, &(*elements.vector)[index]);
  if (__builtin_expect(s == STATUS_OK, true)) return STATUS_OK;
  return decodeFailedInElement(s, elements.vector, index);
}
template <typename R, std::enable_if_t<HasFieldList<R>::value, int> = 0>
binder_status_t readValueAt(const AParcel* parcel, int32_t* position, std::vector<R>* value) {
  ElementsAt<R> elements{value, *position + 4};  // the elements start after the count
  const binder_status_t s =
      AParcel_readParcelableArray(parcel, &elements, allocateElementsAt<R>, readElementAt<R>);
  if (s != STATUS_OK) return decodeFailedInVector(s, value);
  *position = elements.position;
  return STATUS_OK;
}

// One field; a failure is noted under the field's name (none for a record read without
// names). A single value's reader notes nothing, so the path starts here for it.
template <size_t N, typename Field>
binder_status_t readFieldAt(const AParcel* parcel, int32_t* position, Field* field,
                            const char* const* names) {
  const binder_status_t s = readValueAt(parcel, position, field);
  if (__builtin_expect(s == STATUS_OK, true)) return STATUS_OK;
  if constexpr (!::ndk::internal::NotesItsDecodeFailure<Field>::value) decodeFailed(s);
  return names != nullptr ? decodeFailedInField(s, names[N]) : s;
}

// The record whose size field is at *position (the parcel's position); on success
// *position is the record's declared end, where the parcel's position is too.
template <typename... Fields, size_t... N>
binder_status_t readRecordAt(const AParcel* parcel, int32_t* position, const char* const* names,
                             std::index_sequence<N...> /*indices*/, Fields*... fields) {
  const int32_t start = *position;
  int32_t size = 0;
  if (binder_status_t s = AParcel_readInt32(parcel, &size); s != STATUS_OK) {
    return decodeFailed(s);
  }
  if (size < 4) return decodeFailed(STATUS_BAD_VALUE);
  if (start > std::numeric_limits<int32_t>::max() - size) return decodeFailed(STATUS_BAD_VALUE);
  const int32_t end = start + size;
  int32_t at = start + 4;
  binder_status_t status = STATUS_OK;
  // Each field is read only while it starts inside the declared size; a field that
  // starts inside and runs past is read whole, and the position then moves back.
  static_cast<void>(
      ((at < end && (status = readFieldAt<N>(parcel, &at, fields, names)) == STATUS_OK) && ...));
  if (status != STATUS_OK) return status;
  // Fields that end exactly at the declared end (a record of this reader's own version)
  // leave nothing to move.
  if (at != end) AParcel_setDataPosition(parcel, end);
  *position = end;
  return STATUS_OK;
}

template <typename R, auto... M>
binder_status_t readFieldsAt(R* record, const AParcel* parcel, int32_t* position,
                             const FieldList<M...>& list) {
  const binder_status_t s = readRecordAt(
      parcel, position, list.names, std::make_index_sequence<sizeof...(M)>{}, &(record->*M)...);
  if (s == STATUS_OK) return STATUS_OK;
  return decodeFailedInRecord(s, list.record);
}

template <typename... Fields, size_t... N>
binder_status_t readRecordWith(const AParcel* parcel, const char* const* names,
                               std::index_sequence<N...> indices, Fields*... fields) {
  int32_t position = AParcel_getDataPosition(parcel);
  return readRecordAt(parcel, &position, names, indices, fields...);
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
