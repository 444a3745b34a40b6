// Settings of the host runtime that servers and clients use in deployment, beside the
// NDK's own calls. A device has none of them: code that must build for one includes this
// header only where it exists (__has_include).
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The deadline of the calls the calling thread makes. From now on each two-way call this
// thread starts returns STATUS_TIMED_OUT once timeoutMs have passed without its reply,
// whatever the peer does, and each one-way call fails the same way when its message
// cannot be queued by then. The peer may still run the method; its late reply is read and
// discarded, and the connection it comes on carries no other call before that. A call
// made while this thread waits inside a call with a deadline (a callback served on this
// thread that calls out) has at most what is left of the outer one.
//   timeoutMs > 0   that many milliseconds for each call
//   0               no deadline, as on a device
//   ABINDERHOST_DEFAULT_CALL_TIMEOUT  the process's default again: $BINDER_CALL_TIMEOUT_MS,
//                   no deadline unless set
// Returns the thread's setting before the call (ABINDERHOST_DEFAULT_CALL_TIMEOUT when it
// had none of its own); a value below -1 is taken as the default.
enum { ABINDERHOST_DEFAULT_CALL_TIMEOUT = -1 };
int32_t ABinderHost_setCallTimeout(int32_t timeoutMs);

// The deadline, in milliseconds, that the next call of this thread gets: its own setting,
// else the process's default; 0 for none.
int32_t ABinderHost_callTimeout(void);

#ifdef __cplusplus
}  // extern "C"
#endif
