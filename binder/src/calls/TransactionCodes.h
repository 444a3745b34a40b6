// The codes of the runtime's own transactions, which never reach a class: apart from the
// transaction path, so that the trace can name them without depending on that path.
#pragma once

#include <android/binder_ibinder.h>

namespace binder_host::internal {

// Runtime-level codes, above LAST_CALL_TRANSACTION so no interface method can use them.
constexpr transaction_code_t kPingTransaction = 0x7f000001;       // empty request and reply
constexpr transaction_code_t kDumpTransaction = 0x7f000002;       // descriptor, argument strings
constexpr transaction_code_t kInterfaceTransaction = 0x7f000003;  // reply: the descriptor

}  // namespace binder_host::internal
