// An interface's methods as one table, a row per method in code order (the first row is
// code 1): its name, its parameter names, and the stub's dispatch of it. The dispatch
// reads the arguments, calls the implementation and writes the answer (StubDispatch.h);
// the names serve the decode failure path and the transaction trace.
#pragma once

#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>

#include <cstddef>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

struct MethodName {
  const char* name;
  const char* parameters;  // in declaration order, outputs included, separated by spaces
};

template <typename I>
struct MethodRow {
  MethodName names;
  binder_status_t (*dispatch)(I* impl, const AParcel* in, AParcel* out, const MethodName& names);
};

template <typename I, size_t N>
const MethodRow<I>* findRow(const MethodRow<I> (&rows)[N], transaction_code_t code) {
  return code >= 1 && code <= N ? &rows[code - 1] : nullptr;
}

// The names of method `code` of our interface with this descriptor, the version and hash
// queries included; null for any other interface or code.
const MethodName* findMethod(const char* descriptor, transaction_code_t code);

// Each interface's own part of findMethod: the names of its method `code`, or null.
const MethodName* vxCamCfgSvrMethod(transaction_code_t code);
const MethodName* vxCamCfgSvrListenerMethod(transaction_code_t code);
const MethodName* registryBannerListenerMethod(transaction_code_t code);

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
