// Transactions: preparing a request, the single dispatch path with its limits, and ping
// and dump. Delivery to a local object is in LocalBinder.cpp.
#include "calls/Transaction.h"

#include <android/binder_host.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <utility>

#include "objects/Binder.h"
#include "base/Export.h"
#include "parcels/Parcel.h"
#include "calls/Trace.h"

namespace binder_host::internal {
namespace {

// Takes a transaction from a prepared request to its reply. AIBinder_prepareTransaction ties a new
// parcel to one binder, AIBinder_transact takes that parcel over, and transact wraps the checks
// and deliverTransaction in the optional trace line. Ping and dump build their own request and
// join the path at transact. For a local object deliverTransaction sets the calling identity
// around the delivery, and the uid and pid getters read it back through this per-thread pointer,
// where null means that the caller is this process.
thread_local const CallingIdentity* tCallingIdentity = nullptr;

// Requests and replies alike, local and remote alike: the same bounds a peer's
// transaction must respect.
bool withinTransactionLimits(const AParcel& parcel) {
  return parcel.dataSize() <= ABINDERHOST_MAX_TRANSACTION_BYTES &&
         parcel.fileDescriptorCount() <= ABINDERHOST_MAX_TRANSACTION_FDS;
}

}  // namespace

// Keeps its own copy of identity, so the argument need not outlive the constructor. The thread's
// pointer then leads into this scope object, so the scope must stay where it is and end on the
// thread that made it, innermost first.
CallingIdentityScope::CallingIdentityScope(const CallingIdentity& identity)
    : previous_(tCallingIdentity), identity_(identity) {
  tCallingIdentity = &identity_;
}

// Hides an outer caller instead of inheriting it. While a thread serves uid 1000 and its handler
// calls another local object, that object sees this process as its caller; when the inner scope
// ends, uid 1000 is back.
CallingIdentityScope::CallingIdentityScope() : previous_(tCallingIdentity), identity_{} {
  tCallingIdentity = nullptr;
}

CallingIdentityScope::~CallingIdentityScope() { tCallingIdentity = previous_; }

namespace {

binder_status_t transactUntraced(AIBinder* binder, transaction_code_t code,
                                 std::unique_ptr<AParcel> request, std::unique_ptr<AParcel>* reply,
                                 binder_flags_t flags) {
  if ((flags & ~static_cast<binder_flags_t>(FLAG_ONEWAY)) != 0) return STATUS_BAD_VALUE;
  // The match is by object, not by class: a request prepared for one binder is refused by another,
  // even if both have the same class.
  if (request->preparedFor_ != binder) return STATUS_BAD_VALUE;
  // Checked before delivery, so a request over the bounds never reaches its target. A request
  // exactly at a bound passes.
  if (!withinTransactionLimits(*request)) return STATUS_FAILED_TRANSACTION;
  return deliverTransaction(binder, code, request.get(), reply, flags, nullptr);
}

}  // namespace

binder_status_t deliverTransaction(AIBinder* binder, transaction_code_t code, AParcel* request,
                                   std::unique_ptr<AParcel>* reply, binder_flags_t flags,
                                   const CallingIdentity* caller) {
  // The callee reads the request from its start, with a budget of its own.
  request->setPosition(0);
  request->resetReadBudget();
  auto out = std::make_unique<AParcel>();
  binder_status_t status;
  // caller plays no part for a remote object; an identity is set only around a local delivery.
  if (binder->isRemote()) {
    status = binder->deliver(code, request, out.get(), flags);
  } else if (caller != nullptr) {
    CallingIdentityScope identity(*caller);
    status = binder->deliver(code, request, out.get(), flags);
  } else {
    CallingIdentityScope self;  // a call from this process
    status = binder->deliver(code, request, out.get(), flags);
  }
  if ((flags & FLAG_ONEWAY) != 0) {
    // A one-way call has no result and no reply; the caller gets an empty parcel. What a
    // local handler answers is nobody's business, but a remote object that could not be
    // reached (dead, or no connection to call it on) is the caller's to know.
    *reply = std::make_unique<AParcel>();
    return binder->isRemote() ? status : STATUS_OK;
  }
  // On failure *reply stays as it was and the partly written parcel is dropped, so a caller may
  // read *reply only after STATUS_OK.
  if (status != STATUS_OK) return status;
  // By now the handler has run. This failure therefore means that the reply was not handed over,
  // not that the call had no effect.
  if (!withinTransactionLimits(*out)) return STATUS_FAILED_TRANSACTION;
  // Writing left the position behind the last value; the receiver has to start reading at the
  // first.
  out->setPosition(0);
  out->resetReadBudget();
  *reply = std::move(out);
  return STATUS_OK;
}

binder_status_t transact(AIBinder* binder, transaction_code_t code,
                         std::unique_ptr<AParcel> request, std::unique_ptr<AParcel>* reply,
                         binder_flags_t flags) {
  if (!traceEnabled()) return transactUntraced(binder, code, std::move(request), reply, flags);
  // The caller's side of every transaction, local or remote: one "out" line.
  const TraceStart start = traceStart();
  const AIBinder_Class* clazz = binder->getClass();
  // Both sizes must be taken before the call below, which moves the request away and destroys it.
  const size_t requestBytes = request->dataSize();
  const size_t requestFds = request->fileDescriptorCount();
  const binder_status_t status = transactUntraced(binder, code, std::move(request), reply, flags);
  // Only a successful call has filled reply; for a failed one the line shows 0 reply bytes and the
  // request's descriptors alone.
  const AParcel* answer = status == STATUS_OK ? reply->get() : nullptr;
  traceTransaction({"out", clazz != nullptr ? clazz->descriptor_.c_str() : nullptr, code,
                    requestBytes, answer != nullptr ? answer->dataSize() : 0,
                    requestFds + (answer != nullptr ? answer->fileDescriptorCount() : 0), status,
                    start});
  return status;
}

}  // namespace binder_host::internal

using binder_host::internal::kDumpTransaction;
using binder_host::internal::kPingTransaction;
using binder_host::internal::tCallingIdentity;

BINDER_API binder_status_t AIBinder_prepareTransaction(AIBinder* binder, AParcel** in) {
  if (binder == nullptr || in == nullptr) return STATUS_UNEXPECTED_NULL;
  const AIBinder_Class* clazz = binder->getClass();
  // The request opens with the class's descriptor, so an object that has no class yet cannot have
  // one prepared.
  if (clazz == nullptr) return STATUS_INVALID_OPERATION;
  auto request = std::make_unique<AParcel>();
  if (binder_status_t s = request->writeString(clazz->descriptor_.data(),
                                               static_cast<int32_t>(clazz->descriptor_.size()));
      s != STATUS_OK) {
    return s;
  }
  // Without this mark transactUntraced would refuse the request. *in is set only after it, so a
  // failed preparation leaves *in untouched.
  request->preparedFor_ = binder;
  *in = request.release();
  return STATUS_OK;
}

BINDER_API binder_status_t AIBinder_transact(AIBinder* binder, transaction_code_t code,
                                             AParcel** in, AParcel** out, binder_flags_t flags) {
  // The request is ours from here on, whatever happens next.
  std::unique_ptr<AParcel> request;
  if (in != nullptr) request.reset(std::exchange(*in, nullptr));
  if (out != nullptr) *out = nullptr;
  // Tested only after the hand-over, so that even a call refused for a null argument frees the
  // request and leaves *in null.
  if (binder == nullptr || request == nullptr || out == nullptr) return STATUS_UNEXPECTED_NULL;
  std::unique_ptr<AParcel> reply;
  const binder_status_t status =
      binder_host::internal::transact(binder, code, std::move(request), &reply, flags);
  // The caller owns the reply from here. A successful one-way call also yields a parcel, an empty
  // one, so *out is null exactly when the status is not STATUS_OK.
  if (status == STATUS_OK) *out = reply.release();
  return status;
}

// Needs no class, because no descriptor is written; the request is marked for this binder by hand
// to pass the check in transactUntraced. The reply is dropped and only the status counts.
BINDER_API binder_status_t AIBinder_ping(AIBinder* binder) {
  if (binder == nullptr) return STATUS_UNEXPECTED_NULL;
  auto request = std::make_unique<AParcel>();
  request->preparedFor_ = binder;
  std::unique_ptr<AParcel> reply;
  return binder_host::internal::transact(binder, kPingTransaction, std::move(request), &reply, 0);
}

BINDER_API binder_status_t AIBinder_dump(AIBinder* binder, int fd, const char** args,
                                         uint32_t numArgs) {
  if (binder == nullptr || (args == nullptr && numArgs > 0)) return STATUS_UNEXPECTED_NULL;
  // The count travels as an int32, where 0x80000000 would turn negative.
  if (numArgs > static_cast<uint32_t>(INT32_MAX)) return STATUS_BAD_VALUE;
  auto request = std::make_unique<AParcel>();
  request->preparedFor_ = binder;
  // The order on the wire is descriptor, count, strings: the arguments "-a" and "x" give fd, 2,
  // "-a", "x". Any failure on the way returns before anything is sent, and the request is freed.
  if (binder_status_t s = request->writeFileDescriptor(fd); s != STATUS_OK) return s;
  if (binder_status_t s = request->writeInt32(static_cast<int32_t>(numArgs)); s != STATUS_OK) {
    return s;
  }
  for (uint32_t i = 0; i < numArgs; ++i) {
    if (args[i] == nullptr) return STATUS_UNEXPECTED_NULL;
    const size_t length = ::strlen(args[i]);
    if (length > static_cast<size_t>(INT32_MAX)) return STATUS_BAD_VALUE;
    if (binder_status_t s = request->writeString(args[i], static_cast<int32_t>(length));
        s != STATUS_OK) {
      return s;
    }
  }
  std::unique_ptr<AParcel> reply;
  return binder_host::internal::transact(binder, kDumpTransaction, std::move(request), &reply, 0);
}

// Falls back to this process's own uid both outside a call and inside a local call made by this
// process.
BINDER_API uid_t AIBinder_getCallingUid(void) {
  return tCallingIdentity != nullptr ? tCallingIdentity->uid : ::getuid();
}

BINDER_API pid_t AIBinder_getCallingPid(void) {
  return tCallingIdentity != nullptr ? tCallingIdentity->pid : ::getpid();
}
