// The binder threads of this process: the threads on which calls from other processes
// run.
#pragma once

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// How many binder threads may serve one peer at once. A server advertises it to each
// client, which opens at most that many connections to it; a client with a started
// thread pool offers min(count, 4) connections on which the server may call it outside
// a call of its own. Default 15. Takes effect for sessions made afterwards.
bool ABinderProcess_setThreadPoolMaxThreadCount(uint32_t numThreads);

// Lets peers call this process outside a call of its own (a listener called by a server
// later on, for instance). Calls that a peer makes back into this process while serving
// one of its calls run on the waiting thread, with or without a pool.
void ABinderProcess_startThreadPool(void);

// Starts the thread pool and makes the calling thread one of its threads; does not
// return.
void ABinderProcess_joinThreadPool(void);

bool ABinderProcess_isThreadPoolStarted(void);

#ifdef __cplusplus
}  // extern "C"
#endif
