// Hooks of the host runtime for tests, fuzzers and the transaction trace: counts of live
// objects, the trace's callbacks, and an entry that serves a socket the caller made.
// Nothing a device build may use.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Whether AIBinder_markVintfStability was called on this object (or on the object a
// remote binder stands for).
bool ABinderHost_isVintfStable(const AIBinder* binder);

// Every successful AIBinder_Class_define of this process, in order: the number of
// definitions so far and the descriptor of the one at index (null past the end).
size_t ABinderHost_classDefinitionCount(void);
const char* ABinderHost_classDefinitionAt(size_t index);

// Live objects of this process, for leak checks in tests: binders whose memory a strong
// or weak reference still holds, and parcels not yet deleted.
size_t ABinderHost_liveBinderCount(void);
size_t ABinderHost_liveParcelCount(void);

// The read budget of a parcel: bytes that reads have consumed since the parcel was last
// written to or handed over by a transaction, re-reads included, and the limit (twice the
// data size plus 256) past which reads fail with STATUS_NO_MEMORY.
int64_t ABinderHost_parcelBytesRead(const AParcel* parcel);
int64_t ABinderHost_parcelReadLimit(const AParcel* parcel);

// Sessions with other processes that this process keeps, for leak checks in tests.
size_t ABinderHost_liveSessionCount(void);

// What only an interface library knows, for the transaction trace and
// ABinderHost_lastDecodeFailure: the library registers its callbacks when it loads and
// withdraws them (both null) before it is unloaded; a later registration replaces an
// earlier one. Either may be null. While registered, each may be called from any thread.
//   methodName(descriptor, code): the name of method code of the interface with this
//     descriptor ("sendCommand"), or null when the library does not know it. descriptor is
//     never null; codes of the runtime's own transactions are never asked.
//   lastDecodeFailure(count): the calling thread's last decode failure, where a request,
//     reply or record could not be read; "" before the thread's first. When count is not
//     null it receives how many decode failures the thread has had, so that a new failure
//     can be told from an old one. The text stays valid until the thread's next call.
typedef const char* (*ABinderHost_MethodNameCallback)(const char* descriptor, uint32_t code);
typedef const char* (*ABinderHost_DecodeFailureCallback)(uint64_t* count);
void ABinderHost_setTraceCallbacks(ABinderHost_MethodNameCallback methodName,
                                   ABinderHost_DecodeFailureCallback lastDecodeFailure);

// The calling thread's last decode failure, as the registered lastDecodeFailure callback
// tells it, e.g.
//   "IExample.sendFile: entries[3].handle.fds[0]: STATUS_BAD_VALUE";
// "" before the thread's first, and null when no callback is registered. Valid until the
// thread's next call.
const char* ABinderHost_lastDecodeFailure(void);

// Serves fd, a connected Unix stream socket, as if a service socket publishing root had
// accepted it: the hello, then the peer's calls, on a thread of the runtime. Takes over fd
// on every path. For fuzzers and tests that play the peer on the other end of a
// socketpair. STATUS_UNEXPECTED_NULL for a null root, STATUS_BAD_VALUE for fd < 0.
binder_status_t ABinderHost_serveConnection(int fd, AIBinder* root);

#ifdef __cplusplus
}  // extern "C"
#endif
