// Services: binders published under an instance name for other processes to find.
//
// On the host, a published service is a listening Unix socket in the service directory,
// $BINDER_SERVICE_DIR, by default $XDG_RUNTIME_DIR/binder-services (or
// /tmp/binder-services-<uid> without a runtime directory), created with mode 0700 so that
// only its owner can connect. No daemon is involved.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

// Publishes binder under instance ("com.example.IExample/default").
// EX_NONE on success; EX_ILLEGAL_ARGUMENT for a null binder, a remote one or a name that
// is empty, starts with '/', or has "." or ".." as one of its '/'-separated parts;
// EX_ILLEGAL_STATE when a live server already holds the name or the socket cannot be
// made. A socket left behind by a process that died is replaced.
binder_exception_t AServiceManager_addService(AIBinder* binder, const char* instance);

// The published binder, as an owned strong reference, or null at once when nobody
// serves the name.
AIBinder* AServiceManager_checkService(const char* instance);

// Like checkService, but waits (without spinning) for the name to be published, for at
// most $BINDER_SERVICE_WAIT_MS milliseconds (default 10000); null when it never is.
AIBinder* AServiceManager_waitForService(const char* instance);
AIBinder* AServiceManager_getService(const char* instance);

#ifdef __cplusplus
}  // extern "C"
#endif
