// Requests written by hand, as our proxies never would, sent straight to a binder.
#pragma once

#include <android/binder_auto_utils.h>
#include <android/binder_ibinder.h>
#include <android/binder_parcel.h>
#include <android/binder_status.h>

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace cfgsvr_test {

struct RawReply {
  binder_status_t status = STATUS_OK;  // what the transaction itself returned
  ndk::ScopedAParcel reply;            // none unless status is STATUS_OK

  // The reply's status header; the position then stands at what follows it.
  ndk::ScopedAStatus readStatus() const {
    ndk::ScopedAStatus header;
    if (AParcel_readStatusHeader(reply.get(), header.getR()) != STATUS_OK) {
      return ndk::ScopedAStatus::fromStatus(STATUS_BAD_VALUE);
    }
    return header;
  }
  bool fullyRead() const {
    return AParcel_getDataPosition(reply.get()) == AParcel_getDataSize(reply.get());
  }
};

// Sends code to binder with a request of what write puts after the interface header.
inline RawReply transactRaw(const ndk::SpAIBinder& binder, transaction_code_t code,
                            const std::function<void(AParcel*)>& write = nullptr) {
  RawReply raw;
  ndk::ScopedAParcel request;
  raw.status = AIBinder_prepareTransaction(binder.get(), request.getR());
  if (raw.status != STATUS_OK) return raw;
  if (write) write(request.get());
  AParcel* sent = request.release();
  raw.status = AIBinder_transact(binder.get(), code, &sent, raw.reply.getR(), 0);
  request.set(sent);
  return raw;
}

// A request made of 32-bit integers only.
inline std::function<void(AParcel*)> int32s(std::vector<int32_t> values) {
  return [values = std::move(values)](AParcel* parcel) {
    for (int32_t v : values) AParcel_writeInt32(parcel, v);
  };
}

}  // namespace cfgsvr_test
