// The transaction path shared by every kind of binder: limits, hand-over of the request
// and the reply, and the runtime-level transactions that never reach a class.
#pragma once

#include <android/binder_ibinder.h>
#include <sys/types.h>

#include <memory>

#include "calls/TransactionCodes.h"

namespace binder_host::internal {

// Sends request to binder and, unless the call is one-way, hands back its reply. The
// request must have been made for this binder. The one road of every transaction.
[[nodiscard]] binder_status_t transact(AIBinder* binder, transaction_code_t code,
                                       std::unique_ptr<AParcel> request,
                                       std::unique_ptr<AParcel>* reply, binder_flags_t flags);

struct CallingIdentity;

// The part of transact that a transaction arriving from another process shares: from
// delivery on. The request stays the caller's, to drop when it suits it (a server, once
// its reply has gone). caller: whose call it is, null for this process.
[[nodiscard]] binder_status_t deliverTransaction(AIBinder* binder, transaction_code_t code,
                                                 AParcel* request, std::unique_ptr<AParcel>* reply,
                                                 binder_flags_t flags,
                                                 const CallingIdentity* caller);

// Whose call a thread is serving: set while an incoming call runs, for
// AIBinder_getCallingUid/Pid. Outside a call, and during a call from this process, the
// caller is this process, which the runtime asks the kernel for only when queried.
struct CallingIdentity {
  uid_t uid;
  pid_t pid;
};

class CallingIdentityScope {
 public:
  explicit CallingIdentityScope(const CallingIdentity& identity);
  // A call from this process.
  CallingIdentityScope();
  ~CallingIdentityScope();
  CallingIdentityScope(const CallingIdentityScope&) = delete;
  CallingIdentityScope& operator=(const CallingIdentityScope&) = delete;

 private:
  const CallingIdentity* previous_;
  CallingIdentity identity_;
};

}  // namespace binder_host::internal
