// The path to the value that could not be read. When a reader fails, the failure is noted
// on its way up, one level at a time: the value that failed starts a path, each record
// adds the field's name, each vector the element's index, and the stub or proxy adds the
// argument and the method, e.g.
//   IVxCamCfgSvr.sendFileDescriptor: waterMarks[3].handle.fds[0]: STATUS_BAD_VALUE
// Only failure paths call these functions; a read that succeeds does nothing extra. The
// path is kept per thread in fixed storage, so noting a failure allocates nothing, and it
// is turned into text only when someone asks for it.
//
// The codecs in the headers call the first six, so the library exports them; the rest
// serve the records and interfaces inside the library.
//
// Who notes what: a reader of a single value (an integer, a text, an integer array, an
// interface reference) notes nothing, and its caller starts the path for it. A reader of a
// record, a NativeHandle or a vector of records always leaves a started path behind when it
// fails, so its caller only adds its own segment.
#pragma once

#include <android/binder_status.h>
#include <cfgsvr/Visibility.h>

#include <cstddef>
#include <cstdint>

// Marks the noting calls cold: the compiler keeps the branches that call them out of the
// way of the reads that succeed.
#define CFGSVR_DECODE_FAILURE __attribute__((cold))

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// A new path: the value at the current position could not be read.
CFGSVR_EXPORT CFGSVR_DECODE_FAILURE binder_status_t decodeFailed(binder_status_t status);
// The value that failed is the named field of the record being read.
CFGSVR_EXPORT CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInField(binder_status_t status,
                                                                        const char* field);
// Element `index` of a vector of records failed; the path so far is the element's.
CFGSVR_EXPORT CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInElement(binder_status_t status,
                                                                          const void* vector,
                                                                          size_t index);
// A vector of records failed. A failure of one of its elements is already noted; anything
// else (its count, its allocation) starts a path here.
CFGSVR_EXPORT CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInVector(binder_status_t status,
                                                                         const void* vector);
// A NativeHandle could not be read: a path of its own, ending in the descriptor or field
// inside the handle when the platform's reader tells which.
CFGSVR_EXPORT CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInHandle(binder_status_t status);
// The path so far is that of record `record` (its type name, e.g. "AssetInfo"): what a
// caller that reads the record on its own is shown. RecordFraming.h reads a record with a
// field list inline where it is a field of another, so a reader built outside the library
// calls this too.
CFGSVR_EXPORT CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInRecord(binder_status_t status,
                                                                         const char* record);
// The value that failed is argument `index` of a method (from 0, in declaration order,
// outputs included).
CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInArgument(binder_status_t status, size_t index);
// The reply's status header could not be read.
CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInReplyHeader(binder_status_t status);
// The path so far belongs to method `method` of the interface with descriptor
// `descriptor`, whose parameter names are `parameters` (separated by spaces, in order).
// All three are texts of static storage.
CFGSVR_DECODE_FAILURE binder_status_t decodeFailedInMethod(binder_status_t status,
                                                           const char* descriptor,
                                                           const char* method,
                                                           const char* parameters);

// The calling thread's last decode failure as text, as in the example above, written into
// buffer and always terminated (cut to fit). Returns the length of the whole text; 0 and
// an empty text before the thread's first failure.
size_t describeDecodeFailure(char* buffer, size_t size);
// How many decode failures the calling thread has had, so that a caller can tell whether
// the last one is new.
uint64_t decodeFailureCount();

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
