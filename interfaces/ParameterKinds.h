// How each parameter of an interface method travels, derived from its C++ type alone:
//   int32_t, int64_t, an enumeration (by value)   an input, with its value codec;
//   const T& (text, vector, record, NativeHandle)  an input, with its value codec;
//   const std::shared_ptr<I>&                     an input, as an interface reference;
//   T* (a trailing result)                        an output, in the reply only;
//   std::vector<R>* (an out vector)               its size in the request, its contents
//                                                 in the reply.
// The proxy call and the stub dispatch ask these kinds what to write and read, so a
// method's signature is its whole wire description.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// An input carried by its value codec. The stub's local starts value-initialised: 0,
// empty text, empty vector, a default record or an empty handle.
// Each kind also tells whether its request and reply readers note their own decode
// failure (DecodeFailure.h); where they do not, the stub or proxy starts the path.
template <typename T>
struct ValueKind {
  using Local = T;
  static constexpr bool kRequestReaderNotes = ::ndk::internal::NotesItsDecodeFailure<T>::value;
  static constexpr bool kReplyReaderNotes = false;
  static bool present(const T& /*argument*/) { return true; }
  static binder_status_t writeRequest(AParcel* parcel, const T& argument) {
    return ::ndk::AParcel_writeData(parcel, argument);
  }
  static binder_status_t readRequest(const AParcel* parcel, Local* local) {
    return ::ndk::AParcel_readData(parcel, local);
  }
  static const T& argument(const Local& local) { return local; }
  static binder_status_t writeReply(AParcel* /*parcel*/, const Local& /*local*/) {
    return STATUS_OK;
  }
  static binder_status_t readReply(const AParcel* /*parcel*/, const T& /*argument*/) {
    return STATUS_OK;
  }
};

// An input interface reference. A null reference, or one to an object of another
// interface, reaches the implementation as an empty pointer.
template <typename I>
struct InterfaceKind : ValueKind<std::shared_ptr<I>> {
  using Local = std::shared_ptr<I>;
  static constexpr bool kRequestReaderNotes = false;
  static binder_status_t writeRequest(AParcel* parcel, const Local& argument) {
    return I::writeToParcel(parcel, argument);
  }
  static binder_status_t readRequest(const AParcel* parcel, Local* local) {
    return I::readFromParcel(parcel, local);
  }
};

// A result: nothing in the request; in the reply after an OK status. The stub's local
// starts at 0 (or empty), so a result the implementation does not set is sent as such.
template <typename T>
struct ResultKind {
  using Local = T;
  static constexpr bool kRequestReaderNotes = false;
  static constexpr bool kReplyReaderNotes = ::ndk::internal::NotesItsDecodeFailure<T>::value;
  static bool present(const T* argument) { return argument != nullptr; }
  static binder_status_t writeRequest(AParcel* /*parcel*/, const T* /*argument*/) {
    return STATUS_OK;
  }
  static binder_status_t readRequest(const AParcel* /*parcel*/, Local* /*local*/) {
    return STATUS_OK;
  }
  static T* argument(Local& local) { return &local; }
  static binder_status_t writeReply(AParcel* parcel, const Local& local) {
    return ::ndk::AParcel_writeData(parcel, local);
  }
  static binder_status_t readReply(const AParcel* parcel, T* argument) {
    return ::ndk::AParcel_readData(parcel, argument);
  }
};

// An out vector: the caller's element count goes ahead of the call, and the stub gives
// its implementation that many default elements. The count comes from the peer, so the
// stub bounds it before allocating anything.
template <typename R>
struct OutVectorKind : ResultKind<std::vector<R>> {
  using Local = std::vector<R>;
  static binder_status_t writeRequest(AParcel* parcel, const Local* argument) {
    return ::ndk::AParcel_writeVectorSize(parcel, *argument);
  }
  static binder_status_t readRequest(const AParcel* parcel, Local* local) {
    return ::ndk::AParcel_resizeVector(parcel, local);
  }
};

// An input vector of integers. A large one is read into a vector kept from one call to the
// next (IntegerVectors.cpp): a call with as many values as an earlier one finds it the right
// size, so its values are written once, by the read, rather than zeroed by a resize first,
// and no memory comes and goes per call. Values and failures are those of the value codec.
class IntegerArgument {
 public:
  IntegerArgument() = default;
  IntegerArgument(const IntegerArgument&) = delete;
  IntegerArgument& operator=(const IntegerArgument&) = delete;
  ~IntegerArgument();

  binder_status_t read(const AParcel* parcel) {
    return AParcel_readInt32Array(parcel, this, &IntegerArgument::allocate);
  }
  const std::vector<int32_t>& values() const { return values_; }

 private:
  static bool allocate(void* self, int32_t length, int32_t** buffer);
  std::vector<int32_t> values_;
  bool kept_ = false;  // values_ came from the kept vectors and goes back to them
};

// When the library is unloaded: the kept vectors go back to the heap, and none is kept after.
void releaseKeptIntegerVectors();

struct IntegerVectorKind : ValueKind<std::vector<int32_t>> {
  using Local = IntegerArgument;
  static binder_status_t readRequest(const AParcel* parcel, Local* local) {
    return local->read(parcel);
  }
  static const std::vector<int32_t>& argument(const Local& local) { return local.values(); }
  static binder_status_t writeReply(AParcel* /*parcel*/, const Local& /*local*/) {
    return STATUS_OK;
  }
};

template <typename P>
struct ParamKind : ValueKind<P> {
  static_assert(std::is_same_v<P, int32_t> || std::is_same_v<P, int64_t> || std::is_enum_v<P>,
                "only integers and enumerations are passed by value");
};
template <typename T>
struct ParamKind<const T&> : ValueKind<T> {};
template <>
struct ParamKind<const std::vector<int32_t>&> : IntegerVectorKind {};
template <typename I>
struct ParamKind<const std::shared_ptr<I>&> : InterfaceKind<I> {};
template <typename T>
struct ParamKind<T*> : ResultKind<T> {};
template <typename R>
struct ParamKind<std::vector<R>*> : OutVectorKind<R> {};

// Every interface method has this shape.
template <typename I, typename... Params>
using Method = ::ndk::ScopedAStatus (I::*)(Params...);

// Keeps a parameter pack out of deduction, so call arguments take the method's types.
template <typename T>
struct NonDeduced {
  using type = T;
};

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
