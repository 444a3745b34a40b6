// Placeholders of the process and service calls until the transport lands.
#include <android/binder_host.h>
#include <android/binder_manager.h>
#include <android/binder_process.h>

#include "Export.h"

// Answers each call at once with a fixed result, ignoring its arguments and keeping no state.
// Lookups give null, including those named for waiting, which do not block; adding a service
// reports an illegal state, and starting the pool leaves the started query at false.
BINDER_API bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t) { return true; }
BINDER_API void ABinderProcess_startThreadPool(void) {}
BINDER_API void ABinderProcess_joinThreadPool(void) {}
BINDER_API bool ABinderProcess_isThreadPoolStarted(void) { return false; }
BINDER_API binder_exception_t AServiceManager_addService(AIBinder*, const char*) {
  return EX_ILLEGAL_STATE;
}
BINDER_API AIBinder* AServiceManager_checkService(const char*) { return nullptr; }
BINDER_API AIBinder* AServiceManager_waitForService(const char*) { return nullptr; }
BINDER_API AIBinder* AServiceManager_getService(const char*) { return nullptr; }
// A string literal: it has static storage, so the caller must not free it.
BINDER_API const char* ABinderHost_serviceDirectory(void) { return "/tmp"; }
BINDER_API void ABinderHost_forEachPublishedService(void*, void (*)(const char*, void*)) {}
BINDER_API binder_status_t ABinderHost_removeService(const char*) { return STATUS_NAME_NOT_FOUND; }
BINDER_API AIBinder* ABinderHost_waitForService(const char*, int32_t) { return nullptr; }
BINDER_API size_t ABinderHost_liveSessionCount(void) { return 0; }
// The callback is not stored, so nothing here ever calls it.
BINDER_API void AIBinder_DeathRecipient_setOnUnlinked(AIBinder_DeathRecipient*,
                                                      AIBinder_DeathRecipient_onBinderUnlinked) {}
