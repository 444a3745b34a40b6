// The server side of every method: reads a transaction's arguments, calls the
// implementation and writes its answer, all from the method's signature
// (ParameterKinds.h). Written once; each interface's handler is a table of rows
// `{{"method", "parameter names"}, dispatcher<&IFoo::method>}` (MethodTable.h).
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_interface_utils.h>
#include <android/binder_parcel.h>
#include <android/binder_parcel_utils.h>
#include <android/binder_status.h>
#include <cfgsvr/DecodeFailure.h>

#include <cstddef>
#include <memory>
#include <tuple>
#include <utility>

#include "MethodTable.h"
#include "ParameterKinds.h"
#include "TransactionCodes.h"

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

// The stub refuses a request it cannot read: one line in the log, with the path to what
// failed. The text holds only our own names and numbers, nothing the peer wrote.
CFGSVR_DECODE_FAILURE void logRefusedRequest();

// Argument N of a request; a failure is noted as that argument's.
template <typename Param, size_t N>
binder_status_t readArgument(const AParcel* in, typename ParamKind<Param>::Local* local) {
  const binder_status_t s = ParamKind<Param>::readRequest(in, local);
  if (s == STATUS_OK) return STATUS_OK;
  if constexpr (!ParamKind<Param>::kRequestReaderNotes) decodeFailed(s);
  return decodeFailedInArgument(s, N);
}

template <typename I, typename... Params, size_t... N>
binder_status_t dispatchWith(I* impl, Method<I, Params...> method,
                             [[maybe_unused]] const AParcel* in, AParcel* out,
                             const MethodName& names, std::index_sequence<N...> /*indices*/) {
  // The arguments live until the reply is written. Descriptors that arrived inside them
  // are closed when they go, on every path, so a peer cannot fill our descriptor table.
  std::tuple<typename ParamKind<Params>::Local...> locals;

  // Everything is read before the implementation runs; the first failure ends the
  // dispatch with nothing written and no call made.
  binder_status_t status = STATUS_OK;
  static_cast<void>(
      (((status = readArgument<Params, N>(in, &std::get<N>(locals))) == STATUS_OK) && ...));
  if (status != STATUS_OK) {
    decodeFailedInMethod(status, I::descriptor, names.name, names.parameters);
    logRefusedRequest();
    return status;
  }

  ::ndk::ScopedAStatus answer =
      (impl->*method)(ParamKind<Params>::argument(std::get<N>(locals))...);
  // A moved-from status counts as OK, as ScopedAStatus::isOk has it.
  if (answer.get() == nullptr) answer = ::ndk::ScopedAStatus::ok();

  status = AParcel_writeStatusHeader(out, answer.get());
  if (status != STATUS_OK || !AStatus_isOk(answer.get())) return status;
  static_cast<void>(
      (((status = ParamKind<Params>::writeReply(out, std::get<N>(locals))) == STATUS_OK) && ...));
  return status;
}

template <typename I, typename... Params>
binder_status_t dispatch(I* impl, Method<I, Params...> method, const AParcel* in, AParcel* out,
                         const MethodName& names) {
  return dispatchWith(impl, method, in, out, names, std::index_sequence_for<Params...>{});
}

template <typename M>
struct MethodOf;
template <typename I, typename... Params>
struct MethodOf<Method<I, Params...>> {
  using Interface = I;
};

// The dispatch of one method row: `dispatcher<&IFoo::method>`.
template <auto method>
binder_status_t dispatcher(typename MethodOf<decltype(method)>::Interface* impl, const AParcel* in,
                           AParcel* out, const MethodName& names) {
  return dispatch(impl, method, in, out, names);
}

// An OK status header followed by one value: the answer to a meta-transaction.
template <typename T>
binder_status_t writeOkReply(AParcel* out, const T& value) {
  ::ndk::ScopedAStatus ok = ::ndk::ScopedAStatus::ok();
  if (binder_status_t s = AParcel_writeStatusHeader(out, ok.get()); s != STATUS_OK) return s;
  return ::ndk::AParcel_writeData(out, value);
}

// What every transaction handler does. The version and hash are answered here, from the
// interface's constants, without asking the implementation; every other code goes to the
// interface's method rows, with the implementation held for the whole dispatch.
// A code that names no method is STATUS_UNKNOWN_TRANSACTION.
template <typename I, size_t N>
binder_status_t onTransact(AIBinder* binder, transaction_code_t code, const AParcel* in,
                           AParcel* out, const MethodRow<I> (&rows)[N]) {
  switch (code) {
    case kGetInterfaceVersion:
      return writeOkReply(out, I::version);
    case kGetInterfaceHash:
      return writeOkReply(out, I::hash);
    default:
      break;
  }
  // Every binder object of the interface's class is made by a stub's createBinder, so
  // its user data holds an implementation of I.
  std::shared_ptr<::ndk::ICInterface> held = ::ndk::ICInterface::asInterface(binder);
  if (held == nullptr) return STATUS_DEAD_OBJECT;
  const MethodRow<I>* row = findRow(rows, code);
  if (row == nullptr) return STATUS_UNKNOWN_TRANSACTION;
  return row->dispatch(static_cast<I*>(held.get()), in, out, row->names);
}

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
