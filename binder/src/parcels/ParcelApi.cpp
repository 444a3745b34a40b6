// The AParcel_* C API over AParcel (Parcel.h): argument checks, the parcelable arrays, the
// status header, and the host's parcel queries.
#include "parcels/Parcel.h"

#include <android/binder_host.h>

#include <string>

#include "base/Export.h"
#include "objects/Status.h"

// Puts a C surface over AParcel: the parcel functions handle a null parcel themselves, then
// forward to members that do the bounds checks and keep the data position. Simple values pass
// straight through, while parcelable arrays and the status header are assembled here from several
// member calls, so their writer and reader must agree on the order of words. Those calls share the
// parcel's one position, and a composite that fails midway can leave it partway through.
BINDER_API AParcel* AParcel_create(void) { return new AParcel(); }

BINDER_API void AParcel_delete(AParcel* parcel) { delete parcel; }

// The position may lie past the data: reads there fail, and a write fills the gap with zeros. With
// 8 bytes of data and the position at 12, writing an int32 zeroes bytes 8 to 11 and makes the size
// 16.
BINDER_API binder_status_t AParcel_setDataPosition(const AParcel* parcel, int32_t position) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (position < 0) return STATUS_BAD_VALUE;
  parcel->setPosition(static_cast<size_t>(position));
  return STATUS_OK;
}

BINDER_API int32_t AParcel_getDataPosition(const AParcel* parcel) {
  if (parcel == nullptr) return -1;
  return static_cast<int32_t>(parcel->position());  // at most INT32_MAX by construction
}

BINDER_API int32_t AParcel_getDataSize(const AParcel* parcel) {
  if (parcel == nullptr) return 0;
  return static_cast<int32_t>(parcel->dataSize());  // bounded by kMaxParcelBytes
}

// The range must hold whole objects. An object at offset 4 covers bytes 4 to 11, so start 0 with
// size 8 would cut it and returns STATUS_BAD_VALUE. On success the position of the target is at
// its new end.
BINDER_API binder_status_t AParcel_appendFrom(const AParcel* from, AParcel* to, int32_t start,
                                              int32_t size) {
  if (from == nullptr || to == nullptr) return STATUS_UNEXPECTED_NULL;
  if (start < 0 || size < 0) return STATUS_BAD_VALUE;
  return to->appendFrom(*from, static_cast<size_t>(start), static_cast<size_t>(size));
}

BINDER_API binder_status_t AParcel_writeInt32(AParcel* parcel, int32_t value) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->writeInt32(value);
}

BINDER_API binder_status_t AParcel_writeInt64(AParcel* parcel, int64_t value) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->writeInt64(value);
}

BINDER_API binder_status_t AParcel_readInt32(const AParcel* parcel, int32_t* value) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->readInt32(value);
}

BINDER_API binder_status_t AParcel_readInt64(const AParcel* parcel, int64_t* value) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->readInt64(value);
}

// The length leaves out the terminator, and -1 writes a null string. "abc" with length 3 takes 8
// bytes: the length word, three characters and the terminator.
BINDER_API binder_status_t AParcel_writeString(AParcel* parcel, const char* string,
                                               int32_t length) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->writeString(string, length);
}

// The allocator is asked for the length with its terminator, 4 for "abc", or -1 for a null string.
// On failure the position returns to the length word.
BINDER_API binder_status_t AParcel_readString(const AParcel* parcel, void* stringData,
                                              AParcel_stringAllocator allocator) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->readString(stringData, allocator);
}

BINDER_API binder_status_t AParcel_writeInt32Array(AParcel* parcel, const int32_t* arrayData,
                                                   int32_t length) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->writeInt32Array(arrayData, length);
}

BINDER_API binder_status_t AParcel_readInt32Array(const AParcel* parcel, void* arrayData,
                                                  AParcel_int32ArrayAllocator allocator) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->readInt32Array(arrayData, allocator);
}

BINDER_API binder_status_t
AParcel_writeParcelableArray(AParcel* parcel, const void* arrayData, int32_t length,
                             AParcel_writeParcelableElement elementWriter) {
  if (parcel == nullptr) return STATUS_UNEXPECTED_NULL;
  if (length < -1) return STATUS_BAD_VALUE;
  // A null or empty array never calls the writer, so it may be null for lengths -1 and 0.
  if (length > 0 && elementWriter == nullptr) return STATUS_UNEXPECTED_NULL;
  if (binder_status_t s = parcel->writeInt32(length); s != STATUS_OK) return s;
  // A length of -1 leaves only the count word. If an element fails, the count and the earlier
  // elements stay in the parcel.
  for (int32_t i = 0; i < length; ++i) {
    if (binder_status_t s = elementWriter(parcel, arrayData, static_cast<size_t>(i));
        s != STATUS_OK) {
      return s;
    }
  }
  return STATUS_OK;
}

// Every element takes at least its presence marker, 4 bytes, so a count larger than a
// quarter of the remaining data is refused before the allocator sizes anything.
BINDER_API binder_status_t AParcel_readParcelableArray(
    const AParcel* parcel, void* arrayData, AParcel_parcelableArrayAllocator allocator,
    AParcel_readParcelableElement elementReader) {
  if (parcel == nullptr || allocator == nullptr || elementReader == nullptr) {
    return STATUS_UNEXPECTED_NULL;
  }
  // Kept because readArrayCount moves past the count when it succeeds; a refusal by the allocator
  // then puts the position back on it.
  const int32_t start = AParcel_getDataPosition(parcel);
  int32_t count = 0;
  // With 40 bytes left after the count, 10 elements pass and 11 give STATUS_BAD_VALUE, since 44
  // bytes would be needed.
  if (binder_status_t s = parcel->readArrayCount(&count, 4); s != STATUS_OK) return s;
  if (count == -1) {
    // The allocator sees -1 for a null array and may refuse it, which is reported apart from a
    // failed allocation.
    if (allocator(arrayData, -1)) return STATUS_OK;
    AParcel_setDataPosition(parcel, start);
    return STATUS_UNEXPECTED_NULL;
  }
  if (!allocator(arrayData, count)) {
    AParcel_setDataPosition(parcel, start);
    return STATUS_NO_MEMORY;
  }
  // An element's error is returned as it is, and the position is not moved back to the count.
  for (int32_t i = 0; i < count; ++i) {
    if (binder_status_t s = elementReader(parcel, arrayData, static_cast<size_t>(i));
        s != STATUS_OK) {
      return s;
    }
  }
  return STATUS_OK;
}

BINDER_API binder_status_t AParcel_writeStrongBinder(AParcel* parcel, AIBinder* binder) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->writeBinder(binder);
}

// A binder that is read comes with a strong reference of its own, which the caller must release; a
// null binder reads as null with STATUS_OK.
BINDER_API binder_status_t AParcel_readStrongBinder(const AParcel* parcel, AIBinder** binder) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->readBinder(binder);
}

BINDER_API binder_status_t AParcel_writeParcelFileDescriptor(AParcel* parcel, int fd) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->writeFileDescriptor(fd);
}

// Ownership of the descriptor passes to the caller, so a second read at the same position gives
// STATUS_BAD_VALUE. A null descriptor reads as -1 each time.
BINDER_API binder_status_t AParcel_readParcelFileDescriptor(const AParcel* parcel, int* fd) {
  return parcel == nullptr ? STATUS_UNEXPECTED_NULL : parcel->readFileDescriptor(fd);
}

// The status header: the exception code, and unless it is EX_NONE the message and the
// code that goes with the exception (service-specific error or transport status).
BINDER_API binder_status_t AParcel_writeStatusHeader(AParcel* parcel, const AStatus* status) {
  if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
  if (binder_status_t s = parcel->writeInt32(status->exception_); s != STATUS_OK) return s;
  // Success is a single word, and the reader stops after it too.
  if (status->exception_ == EX_NONE) return STATUS_OK;
  // An empty message goes out with length 0, not as null. With the message "abc" the whole header
  // takes 4 + 8 + 4 = 16 bytes.
  if (binder_status_t s = parcel->writeString(status->message_.data(),
                                              static_cast<int32_t>(status->message_.size()));
      s != STATUS_OK) {
    return s;
  }
  return parcel->writeInt32(status->code_);
}

namespace {

// A null message reads as an empty one.
bool messageAllocator(void* stringData, int32_t length, char** buffer) {
  std::string* message = static_cast<std::string*>(stringData);
  // The length counts the terminator, so an empty string arrives as 1 and only a null one, as -1,
  // ends here. No buffer is needed for it.
  if (length < 1) {
    message->clear();
    return true;
  }
  // "abc" arrives as 4 and the string is sized to 3; readString then copies 4 bytes, the last a
  // zero it has checked, onto the string's own terminator.
  message->resize(static_cast<size_t>(length) - 1);
  *buffer = &(*message)[0];
  return true;
}

}  // namespace

// Stores to *status only on success, so a caller has nothing to free after an error.
BINDER_API binder_status_t AParcel_readStatusHeader(const AParcel* parcel, AStatus** status) {
  if (parcel == nullptr || status == nullptr) return STATUS_UNEXPECTED_NULL;
  int32_t exception = EX_NONE;
  if (binder_status_t s = parcel->readInt32(&exception); s != STATUS_OK) return s;
  if (exception == EX_NONE) {
    *status = AStatus_newOk();
    return STATUS_OK;
  }
  std::string message;
  if (binder_status_t s = parcel->readString(&message, messageAllocator); s != STATUS_OK) {
    return s;
  }
  int32_t code = 0;
  if (binder_status_t s = parcel->readInt32(&code); s != STATUS_OK) return s;
  // A failed transaction always names its transport status; one that claims STATUS_OK
  // would read as a failure and a success at once.
  if (exception == EX_TRANSACTION_FAILED && code == STATUS_OK) return STATUS_BAD_VALUE;
  *status = new AStatus(exception, code, message.c_str());
  return STATUS_OK;
}

// Writes and newly received contents set this count back to 0, and moving the position does not,
// so rereading the same bytes charges them again.
BINDER_API int64_t ABinderHost_parcelBytesRead(const AParcel* parcel) {
  return parcel == nullptr ? 0 : parcel->bytesRead();
}

// Follows the current data size: 100 bytes of data allow 2 * 100 + 256 = 456 bytes of reads.
BINDER_API int64_t ABinderHost_parcelReadLimit(const AParcel* parcel) {
  return parcel == nullptr ? 0 : parcel->readLimit();
}

BINDER_API size_t ABinderHost_liveParcelCount(void) { return AParcel::liveCount(); }
