// Binder classes and objects: local objects with their class callbacks, references,
// transactions and death notification.
#pragma once

#include <stdbool.h>
#include <stdint.h>
#include <sys/types.h>

#include <android/binder_parcel.h>
#include <android/binder_stability.h>
#include <android/binder_status.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef uint32_t transaction_code_t;
typedef uint32_t binder_flags_t;

// A transaction that returns at once, without a reply.
enum { FLAG_ONEWAY = 0x01 };
// The range of codes that reach a class's transaction callback.
enum { FIRST_CALL_TRANSACTION = 0x00000001, LAST_CALL_TRANSACTION = 0x00ffffff };

struct AIBinder_Class;
typedef struct AIBinder_Class AIBinder_Class;
struct AIBinder_Weak;
typedef struct AIBinder_Weak AIBinder_Weak;
struct AIBinder_DeathRecipient;
typedef struct AIBinder_DeathRecipient AIBinder_DeathRecipient;

typedef void* (*AIBinder_Class_onCreate)(void* args);
typedef void (*AIBinder_Class_onDestroy)(void* userData);
typedef binder_status_t (*AIBinder_Class_onTransact)(AIBinder* binder, transaction_code_t code,
                                                      const AParcel* in, AParcel* out);
typedef binder_status_t (*AIBinder_onDump)(AIBinder* binder, int fd, const char** args,
                                           uint32_t numArgs);
typedef binder_status_t (*AIBinder_handleShellCommand)(AIBinder* binder, int in, int out, int err,
                                                       const char** argv, uint32_t argc);
typedef void (*AIBinder_DeathRecipient_onBinderDied)(void* cookie);
typedef void (*AIBinder_DeathRecipient_onBinderUnlinked)(void* cookie);

// Classes live for the rest of the process. The descriptor is copied. Null when an
// argument is missing.
AIBinder_Class* AIBinder_Class_define(const char* interfaceDescriptor,
                                      AIBinder_Class_onCreate onCreate,
                                      AIBinder_Class_onDestroy onDestroy,
                                      AIBinder_Class_onTransact onTransact);
void AIBinder_Class_setOnDump(AIBinder_Class* clazz, AIBinder_onDump onDump);
void AIBinder_Class_setHandleShellCommand(AIBinder_Class* clazz,
                                          AIBinder_handleShellCommand handleShellCommand);
const char* AIBinder_Class_getDescriptor(const AIBinder_Class* clazz);

// A new local object with one strong reference, owned by the caller; onCreate(args) gives
// its user data, which onDestroy receives when the last strong reference goes.
AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args);

bool AIBinder_isRemote(const AIBinder* binder);
bool AIBinder_isAlive(const AIBinder* binder);
binder_status_t AIBinder_ping(AIBinder* binder);
binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args, uint32_t numArgs);

// Death notification, for remote binders: when the process that owns the object dies
// (its session breaks), onBinderDied(cookie) runs once for every link, on a thread of the
// runtime, and the link ends. A link also ends with unlinkToDeath and when the binder
// goes; whenever a link ends, the recipient's onUnlinked(cookie) runs, if set, after
// onBinderDied. linkToDeath: STATUS_DEAD_OBJECT once the object has died,
// STATUS_INVALID_OPERATION for a local object. unlinkToDeath: STATUS_NAME_NOT_FOUND for a
// link that does not exist (or has already ended).
binder_status_t AIBinder_linkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                     void* cookie);
binder_status_t AIBinder_unlinkToDeath(AIBinder* binder, AIBinder_DeathRecipient* recipient,
                                       void* cookie);

// The credentials of the process whose call is being served on this thread, or this
// process's own outside a call.
uid_t AIBinder_getCallingUid(void);
pid_t AIBinder_getCallingPid(void);

// incStrong ignores null; decStrong takes non-null only.
void AIBinder_incStrong(AIBinder* binder);
void AIBinder_decStrong(AIBinder* binder);
int32_t AIBinder_debugGetRefCount(AIBinder* binder);

// A binder is associated with at most one class. Associating it with a second class
// object fails, also when the descriptor is the same; null fails.
bool AIBinder_associateClass(AIBinder* binder, const AIBinder_Class* clazz);
const AIBinder_Class* AIBinder_getClass(AIBinder* binder);
void* AIBinder_getUserData(AIBinder* binder);

// Creates the request parcel with the interface token of the binder's class.
binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in);
// Takes over *in and sets it to null on every path. On success *out is the reply, owned
// by the caller and positioned at 0; on failure *out is null. A one-way call (FLAG_ONEWAY)
// drops the callee's status and reply: once delivered it gives STATUS_OK and an empty reply.
binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code, AParcel** in,
                                  AParcel** out, binder_flags_t flags);

AIBinder_Weak* AIBinder_Weak_new(AIBinder* binder);
// Accepts null.
void AIBinder_Weak_delete(AIBinder_Weak* weakBinder);
// An owned strong reference, or null once the object has ended.
AIBinder* AIBinder_Weak_promote(AIBinder_Weak* weakBinder);

AIBinder_DeathRecipient* AIBinder_DeathRecipient_new(AIBinder_DeathRecipient_onBinderDied onBinderDied);
// Set before the recipient is linked.
void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient* recipient,
                                           AIBinder_DeathRecipient_onBinderUnlinked onUnlinked);
// Accepts null. A deleted recipient is never told of a death again; its links end when
// their binders die or go, and onUnlinked still runs for each of them then.
void AIBinder_DeathRecipient_delete(AIBinder_DeathRecipient* recipient);

#ifdef __cplusplus
}  // extern "C"
#endif
