// Value codecs: how each kind of value is written into a parcel and read back, with the
// presence markers, allocators and element callbacks the library puts around the parcel
// operations. Every codec returns the first failing status unchanged.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <cfgsvr/DecodeFailure.h>
#include <cfgsvr/RecordFields.h>
#include <cfgsvr/Visibility.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <type_traits>
#include <vector>

namespace aidl::android::hardware::common {
struct NativeHandle;
}  // namespace aidl::android::hardware::common

namespace ndk {

namespace internal {

// True for the framed records and NativeHandle: types with their own parcel reader.
template <typename T, typename = void>
struct IsParcelable : std::false_type {};
template <typename T>
struct IsParcelable<T, std::void_t<decltype(std::declval<T&>().readFromParcel(
                           std::declval<const AParcel*>()))>> : std::true_type {};

// True for the readers that note their own decode failure (DecodeFailure.h): those of
// records, NativeHandles and vectors of them. Readers of single values leave it to their
// caller.
template <typename T>
struct NotesItsDecodeFailure : IsParcelable<T> {};
template <typename T>
struct NotesItsDecodeFailure<std::vector<T>> : IsParcelable<T> {};

namespace failure = ::aidl::vendor::tarvic::hardware::camera::cfgsvr::internal;

// Sizes go onto the wire as int32; a larger one would arrive truncated, so refuse it.
inline bool sizeFits(size_t size) {
  return size <= static_cast<size_t>(std::numeric_limits<int32_t>::max());
}

// An index the platform hands back to an element callback is always below the count the
// allocator was given; anything else is a programming error.
inline void checkIndex(size_t index, size_t size) {
  if (index >= size) __assert("vector element index out of range", __FILE__, __LINE__);
}

}  // namespace internal

// --- allocators -----------------------------------------------------------------

// Resizes the string to length - 1 (length counts the terminating zero) and hands out its
// storage. Refuses absent text (length below 1), leaving the string untouched.
inline bool AParcel_stdStringAllocator(void* stringData, int32_t length, char** buffer) {
  if (length < 1) return false;
  std::string* str = static_cast<std::string*>(stringData);
  str->resize(static_cast<size_t>(length) - 1);
  *buffer = &(*str)[0];
  return true;
}

// Resizes the vector to length and hands out its storage. Refuses a negative length.
template <typename T>
bool AParcel_stdVectorAllocator(void* vectorData, int32_t length, T** outBuffer) {
  if (length < 0) return false;
  std::vector<T>* vec = static_cast<std::vector<T>*>(vectorData);
  vec->resize(static_cast<size_t>(length));
  *outBuffer = vec->data();
  return true;
}

// Resizes a vector of records to length: missing elements are default-constructed,
// surplus ones destroyed from the back. Refuses a negative length.
template <typename R>
bool AParcel_stdVectorExternalAllocator(void* vectorData, int32_t length) {
  if (length < 0) return false;
  std::vector<R>* vec = static_cast<std::vector<R>*>(vectorData);
  const size_t n = static_cast<size_t>(length);
  while (vec->size() > n) vec->pop_back();
  vec->resize(n);
  return true;
}

// --- elements of record vectors -------------------------------------------------

template <typename R>
binder_status_t AParcel_writeStdVectorParcelableElement(AParcel* parcel, const void* vectorData,
                                                        size_t index);
template <typename R>
binder_status_t AParcel_readStdVectorParcelableElement(const AParcel* parcel, void* vectorData,
                                                       size_t index);

// --- values ---------------------------------------------------------------------

inline binder_status_t AParcel_writeData(AParcel* parcel, const int32_t& value) {
  return AParcel_writeInt32(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int32_t* value) {
  return AParcel_readInt32(parcel, value);
}

inline binder_status_t AParcel_writeData(AParcel* parcel, const int64_t& value) {
  return AParcel_writeInt64(parcel, value);
}
inline binder_status_t AParcel_readData(const AParcel* parcel, int64_t* value) {
  return AParcel_readInt64(parcel, value);
}

// Enumerations with a signed 32-bit backing type travel as their numeric value, with no
// range test: a value no enumerator names passes through unchanged.
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const E& value) {
  static_assert(std::is_same_v<std::underlying_type_t<E>, int32_t>);
  return AParcel_writeInt32(parcel, static_cast<int32_t>(value));
}
template <typename E, std::enable_if_t<std::is_enum_v<E>, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, E* value) {
  static_assert(std::is_same_v<std::underlying_type_t<E>, int32_t>);
  int32_t raw = 0;
  if (binder_status_t s = AParcel_readInt32(parcel, &raw); s != STATUS_OK) return s;
  *value = static_cast<E>(raw);
  return STATUS_OK;
}

// Text is never absent on the write side: the data pointer of a std::string is never null.
inline binder_status_t AParcel_writeData(AParcel* parcel, const std::string& str) {
  if (!internal::sizeFits(str.size())) return STATUS_BAD_VALUE;
  return AParcel_writeString(parcel, str.data(), static_cast<int32_t>(str.size()));
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::string* str) {
  return AParcel_readString(parcel, str, AParcel_stdStringAllocator);
}

inline binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<int32_t>& vec) {
  if (!internal::sizeFits(vec.size())) return STATUS_BAD_VALUE;
  return AParcel_writeInt32Array(parcel, vec.data(), static_cast<int32_t>(vec.size()));
}
inline binder_status_t AParcel_readData(const AParcel* parcel, std::vector<int32_t>* vec) {
  return AParcel_readInt32Array(parcel, vec, AParcel_stdVectorAllocator<int32_t>);
}

// A record or a NativeHandle: the presence marker 1, then the value's own writer.
template <typename P, std::enable_if_t<internal::IsParcelable<P>::value, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const P& value) {
  if (binder_status_t s = AParcel_writeInt32(parcel, 1); s != STATUS_OK) return s;
  return value.writeToParcel(parcel);
}
// Any non-zero marker counts as present; 0 is refused without touching the value. A record
// with a field list notes its own failures; a NativeHandle's, or another reader's, start
// a path here.
template <typename P, std::enable_if_t<internal::IsParcelable<P>::value, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, P* value) {
  int32_t present = 0;
  if (binder_status_t s = AParcel_readInt32(parcel, &present); s != STATUS_OK) {
    return internal::failure::decodeFailed(s);
  }
  if (present == 0) return internal::failure::decodeFailed(STATUS_UNEXPECTED_NULL);
  if constexpr (internal::failure::HasFieldList<P>::value) {
    return value->readFromParcel(parcel);
  } else {
    const binder_status_t s = value->readFromParcel(parcel);
    if (s == STATUS_OK) return STATUS_OK;
    if constexpr (std::is_same_v<P, ::aidl::android::hardware::common::NativeHandle>) {
      return internal::failure::decodeFailedInHandle(s);
    } else {
      return internal::failure::decodeFailed(s);
    }
  }
}

template <typename P, std::enable_if_t<internal::IsParcelable<P>::value, int> = 0>
binder_status_t AParcel_writeData(AParcel* parcel, const std::vector<P>& vec) {
  if (!internal::sizeFits(vec.size())) return STATUS_BAD_VALUE;
  return AParcel_writeParcelableArray(parcel, &vec, static_cast<int32_t>(vec.size()),
                                      AParcel_writeStdVectorParcelableElement<P>);
}
template <typename P, std::enable_if_t<internal::IsParcelable<P>::value, int> = 0>
binder_status_t AParcel_readData(const AParcel* parcel, std::vector<P>* vec) {
  const binder_status_t s = AParcel_readParcelableArray(
      parcel, vec, AParcel_stdVectorExternalAllocator<P>, AParcel_readStdVectorParcelableElement<P>);
  if (s == STATUS_OK) return STATUS_OK;
  return internal::failure::decodeFailedInVector(s, vec);
}

template <typename R>
binder_status_t AParcel_writeStdVectorParcelableElement(AParcel* parcel, const void* vectorData,
                                                        size_t index) {
  const std::vector<R>& vec = *static_cast<const std::vector<R>*>(vectorData);
  internal::checkIndex(index, vec.size());
  return AParcel_writeData(parcel, vec[index]);
}
template <typename R>
binder_status_t AParcel_readStdVectorParcelableElement(const AParcel* parcel, void* vectorData,
                                                       size_t index) {
  std::vector<R>& vec = *static_cast<std::vector<R>*>(vectorData);
  internal::checkIndex(index, vec.size());
  const binder_status_t s = AParcel_readData(parcel, &vec[index]);
  if (s == STATUS_OK) return STATUS_OK;
  return internal::failure::decodeFailedInElement(s, vectorData, index);
}

// --- out-vector size --------------------------------------------------------------

// The largest out vector a stub makes for its implementation.
constexpr int32_t kMaxOutVectorSize = 1000000;

// Proxy side: the element count of the caller's vector, sent ahead of the call.
template <typename T>
binder_status_t AParcel_writeVectorSize(AParcel* parcel, const std::vector<T>& vec) {
  if (!internal::sizeFits(vec.size())) return STATUS_BAD_VALUE;
  return AParcel_writeInt32(parcel, static_cast<int32_t>(vec.size()));
}

// Stub side: a fresh vector of that many default-constructed elements. The count comes
// from the peer, so it is bounded before anything is allocated.
template <typename T>
binder_status_t AParcel_resizeVector(const AParcel* parcel, std::vector<T>* vec) {
  int32_t size = 0;
  if (binder_status_t s = AParcel_readInt32(parcel, &size); s != STATUS_OK) return s;
  if (size < 0) return STATUS_UNEXPECTED_NULL;
  if (size > kMaxOutVectorSize) return STATUS_NO_MEMORY;
  *vec = std::vector<T>(static_cast<size_t>(size));
  return STATUS_OK;
}

}  // namespace ndk

// The element reader and writer of a record type that occurs in vectors, exported by the
// library that defines the record: DECLARE in the record's header (so users call the
// exported pair), DEFINE once in its source. Use at global scope.
#define CFGSVR_VECTOR_ELEMENT_CODECS(KEYWORD, R)                                        \
  namespace ndk {                                                                        \
  KEYWORD template CFGSVR_EXPORT binder_status_t AParcel_readStdVectorParcelableElement<R>( \
      const AParcel*, void*, size_t);                                                    \
  KEYWORD template CFGSVR_EXPORT binder_status_t AParcel_writeStdVectorParcelableElement<R>( \
      AParcel*, const void*, size_t);                                                    \
  }
#define CFGSVR_DECLARE_VECTOR_ELEMENT_CODECS(R) CFGSVR_VECTOR_ELEMENT_CODECS(extern, R)
#define CFGSVR_DEFINE_VECTOR_ELEMENT_CODECS(R) CFGSVR_VECTOR_ELEMENT_CODECS(, R)
