// Settings of the host runtime that servers and clients use in deployment, beside the
// NDK's own calls: where a server publishes and whom it admits, the uid a client requires
// of its servers, and the deadline of calls. A device has none of them: code that must
// build for one includes this header only where it exists (__has_include).
#pragma once

#include <android/binder_ibinder.h>
#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#ifdef __cplusplus
extern "C" {
#endif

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
// peer's connection is closed at once, and its lookup fails with STATUS_PERMISSION_DENIED.
// STATUS_UNEXPECTED_NULL for a null instance, or a null array with a count; STATUS_BAD_VALUE for a
// name that cannot be published.
binder_status_t ABinderHost_setServiceAccess(const char* instance, const uid_t* uids,
                                             size_t uidCount, const gid_t* gids, size_t gidCount);

// The uid every server this process looks up must run as, and own its socket: in place of
// the check that the server owns its socket and its directory. (uid_t)-1 names none again.
// Without a call: $BINDER_SERVICE_UID, a number or a user name.
void ABinderHost_setServiceUid(uid_t uid);

// AServiceManager_addService with the access policy of instance given in the same call (as
// ABinderHost_setServiceAccess would give it first): the uids and groups admitted besides
// the server's own uid. EX_NULL_POINTER for a null binder or instance, or a null array with
// a count; otherwise what AServiceManager_addService returns.
binder_exception_t ABinderHost_addServiceWithAccess(AIBinder* binder, const char* instance,
                                                    const uid_t* uids, size_t uidCount,
                                                    const gid_t* gids, size_t gidCount);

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
