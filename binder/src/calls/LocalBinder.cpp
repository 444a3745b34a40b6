// Local objects: delivery of a transaction to the class's callback behind the
// interface-token check, the runtime's own transactions (ping, interface, dump), and
// AIBinder_new.
#include "calls/LocalBinder.h"

#include <cstdint>
#include <string>
#include <vector>

#include "base/Export.h"
#include "base/UniqueFd.h"
#include "calls/TransactionCodes.h"
#include "parcels/Parcel.h"

namespace binder_host::internal {
namespace {

bool stringAllocator(void* stringData, int32_t length, char** buffer) {
  if (length < 1) return false;
  std::string* str = static_cast<std::string*>(stringData);
  str->resize(static_cast<size_t>(length) - 1);
  *buffer = &(*str)[0];
  return true;
}

binder_status_t dumpLocal(AIBinder* binder, const AIBinder_Class* clazz, const AParcel* request) {
  int fd = -1;
  if (binder_status_t s = request->readFileDescriptor(&fd); s != STATUS_OK) return s;
  UniqueFd owned(fd);
  int32_t count = 0;
  if (binder_status_t s = request->readArrayCount(&count, 4); s != STATUS_OK) return s;
  if (count < 0) return STATUS_BAD_VALUE;
  std::vector<std::string> args(static_cast<size_t>(count));
  std::vector<const char*> argv;
  for (std::string& arg : args) {
    if (binder_status_t s = request->readString(&arg, stringAllocator); s != STATUS_OK) return s;
    argv.push_back(arg.c_str());
  }
  if (clazz->onDump_ == nullptr) return STATUS_OK;
  return clazz->onDump_(binder, owned.get(), argv.data(), static_cast<uint32_t>(count));
}

}  // namespace

binder_status_t LocalBinder::deliver(transaction_code_t code, AParcel* request, AParcel* reply,
                                     binder_flags_t) {
  if (code >= FIRST_CALL_TRANSACTION && code <= LAST_CALL_TRANSACTION) {
    // The interface token: a request made for another interface must not reach this
    // class's callback, which would read its arguments as its own.
    if (!request->readExpectedString(class_->descriptor_)) return STATUS_BAD_TYPE;
    return class_->onTransact_(this, code, request, reply);
  }
  switch (code) {
    case kPingTransaction:
      return STATUS_OK;
    case kInterfaceTransaction:
      return reply->writeString(class_->descriptor_.data(),
                                static_cast<int32_t>(class_->descriptor_.size()));
    case kDumpTransaction:
      return dumpLocal(this, class_, request);
    default:
      return STATUS_UNKNOWN_TRANSACTION;
  }
}

}  // namespace binder_host::internal

BINDER_API AIBinder* AIBinder_new(const AIBinder_Class* clazz, void* args) {
  if (clazz == nullptr) return nullptr;
  void* userData = clazz->onCreate_(args);
  return new binder_host::internal::LocalBinder(clazz, userData);
}
