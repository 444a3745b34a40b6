// Queries that exist only in the host runtime, for tests and tools: nothing a device
// build may use.
#pragma once

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <android/binder_ibinder.h>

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

// The user's service directory: $BINDER_SERVICE_DIR or the default (see binder_manager.h),
// fixed at the first call.
const char* ABinderHost_serviceDirectory(void);

// The system service directory, shared by the servers of every user:
// $BINDER_SYSTEM_SERVICE_DIR, by default /run/binder-services. A lookup looks in the
// user's directory first, then in this one.
const char* ABinderHost_systemServiceDirectory(void);

// Where later AServiceManager_addService calls publish. Without a call: the system
// directory when $BINDER_PUBLISH is "system", else the user's. The system directory is
// normally made by the administrator or the service manager; missing, it is made with mode
// 0755 when this process may. A server publishes in it only when it is this server's
// (or shared and sticky), so that clients will believe it. STATUS_BAD_VALUE for another
// value.
enum { ABINDERHOST_USER_DIRECTORY = 0, ABINDERHOST_SYSTEM_DIRECTORY = 1 };
binder_status_t ABinderHost_setPublishDirectory(int32_t which);

// The access policy of instance, for its next AServiceManager_addService: the uids and the
// groups (primary or supplementary) whose processes may connect, besides the server's own
// uid, which always may. Nobody else may, uid 0 included unless named. Without a call:
// $BINDER_SERVICE_ACCESS ("uid:1001,gid:camera", numbers or names), else the server's uid
// alone. The socket's mode follows (0600; 0660 with the group for one group alone; 0666
// otherwise), but the server checks every connecting peer's credentials as it accepts the
// connection, before its hello, so a mode widened by hand lets nobody extra in; a refused
// peer's connection is closed at once, and its lookup fails with STATUS_PERMISSION_DENIED. STATUS_UNEXPECTED_NULL for a null instance, or a null
// array with a count; STATUS_BAD_VALUE for a name that cannot be published.
binder_status_t ABinderHost_setServiceAccess(const char* instance, const uid_t* uids,
                                             size_t uidCount, const gid_t* gids,
                                             size_t gidCount);

// The uid every server this process looks up must run as, and own its socket: in place of
// the check that the server owns its socket and its directory. (uid_t)-1 names none again.
// Without a call: $BINDER_SERVICE_UID, a number or a user name.
void ABinderHost_setServiceUid(uid_t uid);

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

// The largest request or reply a transaction carries, and the most descriptors.
enum { ABINDERHOST_MAX_TRANSACTION_BYTES = 1024 * 1024, ABINDERHOST_MAX_TRANSACTION_FDS = 253 };

#ifdef __cplusplus
}  // extern "C"
#endif
