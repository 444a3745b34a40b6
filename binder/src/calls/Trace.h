// The transaction trace: with CFGSVR_TRACE set when the runtime loads ("1" for standard
// error, anything else a file to append to), one line per transaction that this process
// makes ("out") or serves ("in"). Off by default; when off, a transaction pays one
// predictable branch on traceEnabled() and nothing else.
//
// The caller of a transaction traces it like this:
//   if (traceEnabled()) {
//     const TraceStart start = traceStart();
//     ... deliver ...
//     traceTransaction({"in", descriptor, code, requestBytes, replyBytes, fds, status, start});
//   }
#pragma once

#include <android/binder_ibinder.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace binder_host::internal {

// Fixed while the runtime loads, before any transaction.
extern const bool kTraceEnabled;
inline bool traceEnabled() { return __builtin_expect(kTraceEnabled, false); }

// Taken right before a transaction is delivered: when it began, and how many decode
// failures this thread had had, so that its line shows a failure of its own only.
struct TraceStart {
  std::chrono::steady_clock::time_point time;
  uint64_t decodeFailures;
};
// Only when traceEnabled().
TraceStart traceStart();

struct TransactionTrace {
  const char* direction;   // "out": a call this process makes; "in": one it serves
  const char* descriptor;  // the target's interface descriptor; null when it has none
  transaction_code_t code;
  size_t requestBytes;
  size_t replyBytes;   // 0 when there is no reply
  size_t descriptors;  // carried by the request and the reply together
  binder_status_t status;
  TraceStart start;
};

// Writes the transaction's line, on the thread that delivered it: the decode failure path
// it shows is the one this thread noted since start. Only when traceEnabled().
void traceTransaction(const TransactionTrace& transaction);

}  // namespace binder_host::internal
