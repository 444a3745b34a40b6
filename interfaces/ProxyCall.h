// The client side of every method: one transaction per call, built from the method's
// signature (ParameterKinds.h). Written once; each proxy method is one call of proxyCall.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>
#include <cfgsvr/DecodeFailure.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "MethodTable.h"
#include "ParameterKinds.h"
#include "TransactionCodes.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// A reply that could not be read is noted as method `code`'s, so that the caller can ask
// which output failed (DecodeFailure.h); on the failure path only.
CFGSVR_DECODE_FAILURE binder_status_t replyFailedInMethod(binder_status_t status,
                                                          const char* descriptor,
                                                          transaction_code_t code);

// Output N of a reply; a failure is noted as that argument's.
template <typename Param, size_t N>
binder_status_t readOutput(const AParcel* reply, Param argument) {
  const binder_status_t s = ParamKind<Param>::readReply(reply, argument);
  if (s == STATUS_OK) return STATUS_OK;
  if constexpr (!ParamKind<Param>::kReplyReaderNotes) decodeFailed(s);
  return decodeFailedInArgument(s, N);
}

template <typename... Params, size_t... N>
binder_status_t readOutputs([[maybe_unused]] const AParcel* reply,
                            std::index_sequence<N...> /*indices*/, Params... args) {
  binder_status_t status = STATUS_OK;
  static_cast<void>((((status = readOutput<Params, N>(reply, args)) == STATUS_OK) && ...));
  return status;
}

// Sends the method's transaction and reads its answer into the caller's outputs.
//  - A null output pointer is refused with STATUS_UNEXPECTED_NULL before anything is sent.
//  - A failure to prepare, write, transact or read becomes a status carrying that code.
//  - STATUS_UNKNOWN_TRANSACTION from the peer hands the call, with the caller's own
//    arguments and output pointers, to I's default implementation when one is set.
//  - A status from the peer that is not OK is returned as received; outputs untouched.
// *outputsFromPeer tells whether the outputs were read from the peer's reply.
template <typename I, typename... Params>
::ndk::ScopedAStatus callRemote(const ::ndk::SpAIBinder& remote, transaction_code_t code,
                                Method<I, Params...> method, bool* outputsFromPeer,
                                typename NonDeduced<Params>::type... args) {
  *outputsFromPeer = false;
  if (!(ParamKind<Params>::present(args) && ...)) {
    return ::ndk::ScopedAStatus::fromStatus(STATUS_UNEXPECTED_NULL);
  }

  ::ndk::ScopedAParcel request;
  binder_status_t status = AIBinder_prepareTransaction(remote.get(), request.getR());
  if (status != STATUS_OK) return ::ndk::ScopedAStatus::fromStatus(status);
  static_cast<void>(
      (((status = ParamKind<Params>::writeRequest(request.get(), args)) == STATUS_OK) && ...));
  if (status != STATUS_OK) return ::ndk::ScopedAStatus::fromStatus(status);

  ::ndk::ScopedAParcel reply;
  AParcel* sent = request.release();
  status = AIBinder_transact(remote.get(), code, &sent, reply.getR(), 0);
  request.set(sent);  // the platform takes the request; delete whatever it leaves behind

  if (status == STATUS_UNKNOWN_TRANSACTION) {
    // A local reference: a concurrent setDefaultImpl cannot destroy the object mid-call.
    if (std::shared_ptr<I> fallback = std::atomic_load(&I::default_impl)) {
      return ((*fallback).*method)(args...);
    }
  }
  if (status != STATUS_OK) return ::ndk::ScopedAStatus::fromStatus(status);

  ::ndk::ScopedAStatus peerStatus;
  status = AParcel_readStatusHeader(reply.get(), peerStatus.getR());
  if (status != STATUS_OK) {
    decodeFailedInReplyHeader(status);
    return ::ndk::ScopedAStatus::fromStatus(replyFailedInMethod(status, I::descriptor, code));
  }
  if (!AStatus_isOk(peerStatus.get())) return peerStatus;

  status = readOutputs<Params...>(reply.get(), std::index_sequence_for<Params...>{}, args...);
  if (status != STATUS_OK) {
    return ::ndk::ScopedAStatus::fromStatus(replyFailedInMethod(status, I::descriptor, code));
  }
  *outputsFromPeer = true;
  return ::ndk::ScopedAStatus::fromStatus(STATUS_OK);
}

// One proxy method: `return proxyCall(remote, kCode, &IFoo::method, arguments...);`
template <typename I, typename... Params>
::ndk::ScopedAStatus proxyCall(const ::ndk::SpAIBinder& remote, transaction_code_t code,
                               Method<I, Params...> method,
                               typename NonDeduced<Params>::type... args) {
  bool outputsFromPeer = false;
  return callRemote<I, Params...>(remote, code, method, &outputsFromPeer, args...);
}

// The proxy's version query: asks the peer until it has given an answer other than -1,
// then answers from the cache without a transaction. An answer of the default
// implementation is not cached.
template <typename I>
::ndk::ScopedAStatus cachedVersionQuery(const ::ndk::SpAIBinder& remote,
                                        std::atomic<int32_t>* cachedVersion, int32_t* result) {
  if (result == nullptr) return ::ndk::ScopedAStatus::fromStatus(STATUS_UNEXPECTED_NULL);
  if (const int32_t cached = cachedVersion->load(std::memory_order_relaxed); cached != -1) {
    *result = cached;
    return ::ndk::ScopedAStatus::ok();
  }
  bool fromPeer = false;
  ::ndk::ScopedAStatus status = callRemote<I, int32_t*>(remote, kGetInterfaceVersion,
                                                        &I::getInterfaceVersion, &fromPeer, result);
  if (fromPeer) cachedVersion->store(*result, std::memory_order_relaxed);
  return status;
}

// The proxy's hash query, serialised by the cache's mutex across the transaction: asks
// the peer until it has given an answer other than "-1". An answer of the default
// implementation is not cached.
template <typename I>
::ndk::ScopedAStatus cachedHashQuery(const ::ndk::SpAIBinder& remote, std::mutex* cachedHashMutex,
                                     std::string* cachedHash, std::string* result) {
  if (result == nullptr) return ::ndk::ScopedAStatus::fromStatus(STATUS_UNEXPECTED_NULL);
  std::lock_guard<std::mutex> lock(*cachedHashMutex);
  if (*cachedHash != "-1") {
    *result = *cachedHash;
    return ::ndk::ScopedAStatus::ok();
  }
  bool fromPeer = false;
  ::ndk::ScopedAStatus status = callRemote<I, std::string*>(
      remote, kGetInterfaceHash, &I::getInterfaceHash, &fromPeer, result);
  if (fromPeer) *cachedHash = *result;
  return status;
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
