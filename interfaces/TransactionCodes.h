// Transaction codes every interface shares. Methods count from 1 in declaration order;
// these two ask for the interface's version and hash, and code 0 is never a method.
#pragma once

#include <android/binder_ibinder.h>

namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal {

constexpr transaction_code_t kGetInterfaceVersion = 0xFFFFFF;
constexpr transaction_code_t kGetInterfaceHash = 0xFFFFFE;

// The one hash of the package's interfaces, at version 3.
constexpr char kInterfaceHash[] = "0485c8cf602a438073fa94efb8cb3957893a258d";

}  // namespace aidl::vendor::tarvic::hardware::camera::cfgsvr::internal
