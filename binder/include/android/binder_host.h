// Queries that exist only in the host runtime, for tools and for clients that want to know
// why a lookup failed: nothing a device build may use. It includes the host's deployment
// settings (binder_host_config.h) and its testing hooks (binder_host_testing.h).
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <android/binder_host_config.h>
#include <android/binder_host_testing.h>
#include <android/binder_ibinder.h>

#ifdef __cplusplus
extern "C" {
#endif

// The user's service directory: $BINDER_SERVICE_DIR or the default (see binder_manager.h),
// fixed at the first call.
const char* ABinderHost_serviceDirectory(void);

// The system service directory, shared by the servers of every user:
// $BINDER_SYSTEM_SERVICE_DIR, by default /run/binder-services. A lookup looks in the
// user's directory first, then in this one.
const char* ABinderHost_systemServiceDirectory(void);

// Looks instance up like ABinderHost_waitForService, and says why it failed:
//   STATUS_OK                 *binder is the service (an owned strong reference)
//   STATUS_NAME_NOT_FOUND     nobody serves it, within timeoutMs
//   STATUS_PERMISSION_DENIED  its server's access policy (or its socket's mode) refuses us
//   STATUS_INVALID_OPERATION  its server is not believed: it does not own its socket or
//                             its directory, is not the uid named, or others may write in
//                             the directory
//   STATUS_WOULD_BLOCK        its server cannot take our connection now, within timeoutMs:
//                             it is out of descriptors, or over its cap of connections in
//                             their hello (of our uid or in all) or of our process's
// and otherwise the status of the failed connection. A refusal by policy or disbelief ends
// the wait at once and is logged once; a server that cannot take us is asked again until
// timeoutMs, and the last answer logged. ABinderHost_lastLookupFailure() tells the calling thread's last failure
// in words, until its next lookup.
binder_status_t ABinderHost_lookupService(const char* instance, int32_t timeoutMs,
                                          AIBinder** binder);
const char* ABinderHost_lastLookupFailure(void);

// What the service directories tell of instance, without connecting: in which directory a
// lookup finds it, its socket there, and the server's pid and uid. false for a name that
// cannot be published. The strings stay valid until the thread's next call.
enum {
  ABINDERHOST_SERVICE_ABSENT = 0,  // no socket: never published, or withdrawn
  ABINDERHOST_SERVICE_LIVE = 1,    // a live server holds it
  ABINDERHOST_SERVICE_DIED = 2,    // its socket remains, left by a server that died
};
typedef struct {
  int32_t state;           // ABINDERHOST_SERVICE_*
  const char* directory;   // where it is, else the first directory a lookup looks in
  const char* socketPath;  // its socket in that directory
  pid_t pid;               // the live server's pid, -1 when not known
  uid_t uid;               // the owner of its socket, (uid_t)-1 when there is none
} ABinderHost_ServiceInfo;
bool ABinderHost_describeService(const char* instance, ABinderHost_ServiceInfo* info);

// Calls callback(instance, context) for every instance whose server is alive, in the
// user's and the system directory, in name order, each name once.
void ABinderHost_forEachPublishedService(void* context,
                                         void (*callback)(const char* instance, void* context));

// Withdraws a service that this process published: later connections fail, sessions
// already made stay. STATUS_NAME_NOT_FOUND for a name this process does not serve.
binder_status_t ABinderHost_removeService(const char* instance);

// waitForService with its own bound, in milliseconds.
AIBinder* ABinderHost_waitForService(const char* instance, int32_t timeoutMs);

// The largest request or reply a transaction carries, and the most descriptors.
enum { ABINDERHOST_MAX_TRANSACTION_BYTES = 1024 * 1024, ABINDERHOST_MAX_TRANSACTION_FDS = 253 };

#ifdef __cplusplus
}  // extern "C"
#endif
