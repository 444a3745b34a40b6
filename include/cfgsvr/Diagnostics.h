/* What the interface library tells about its own failures and methods, for tools and for
   the host runtime's transaction trace, to which the library hands these calls when it is
   loaded (ABinderHost_setTraceCallbacks). Plain C, so that anything can look them up by
   name. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The calling thread's last decode failure: where a request, reply or record could not be
   read, as "<interface>.<method>: <path>: <status>", e.g.
     IVxCamCfgSvr.sendFileDescriptor: waterMarks[3].handle.fds[0]: STATUS_BAD_VALUE
   or "<record>: <path>: <status>" for a record read on its own. "" before the thread's
   first failure. The text stays valid until the thread's next call of this function. When
   count is not null it receives how many decode failures the thread has had, so that a
   caller can tell a new failure from an old one. */
__attribute__((visibility("default"))) const char* ACfgsvr_lastDecodeFailure(uint64_t* count);

/* The name of method `code` of the package interface with this descriptor ("sendCommand"),
   the version and hash queries included; null for any other interface or code. */
__attribute__((visibility("default"))) const char* ACfgsvr_methodName(const char* descriptor,
                                                                     uint32_t code);

/* The parameter names of that method, in declaration order and separated by single
   spaces, outputs included ("value1 value2 value3 result"; "" for none); null where
   ACfgsvr_methodName is. With the method's declaration they tell a tool how to call it. */
__attribute__((visibility("default"))) const char* ACfgsvr_methodParameters(
    const char* descriptor, uint32_t code);

#ifdef __cplusplus
}  /* extern "C" */
#endif
