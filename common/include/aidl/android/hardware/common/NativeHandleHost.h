// What only the host's NativeHandle tells: which part of a handle could not be read. The
// interface library asks for it, when it is there, to end a decode failure path at the
// descriptor that failed ("handle.fds[0]").
#pragma once

#include <cfgsvr/Visibility.h>

#include <cstdint>

extern "C" {

// After NativeHandle::readFromParcel failed on this thread: the part that failed, "fds"
// (with *index the descriptor's, or -1 for their count) or "ints" (index -1), or null for
// the handle's own size field. False before the thread's first failure.
CFGSVR_EXPORT bool ANativeHandleHost_lastReadFailure(const char** part, int32_t* index);

}  // extern "C"
